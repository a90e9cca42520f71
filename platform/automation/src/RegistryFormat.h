#pragma once
// Layout of a class registry file (an INI file in the SettingsStore format):
//
//   [TypeLibrary {id}]   Name, Version ("1.0"), HelpString, HelpFile, Library
//   [Class {id}]         ProgId, Name, Library, Threading, MiscStatus (decimal), TypeLibrary
//   [ProgId <progid>]    Class
//
// Library is a bare file name (relative to the registry file's folder) or an
// absolute path.

#include "automation/Guid.h"

#include <string>
#include <string_view>

namespace r41::automation::registry_format {

inline std::string typeLibrarySection(const Guid& id) { return "TypeLibrary " + id.toString(); }
inline std::string classSection(const Guid& id) { return "Class " + id.toString(); }
inline std::string progIdSection(std::string_view progId) { return "ProgId " + std::string(progId); }

}  // namespace r41::automation::registry_format
