#pragma once
// Folders made for the files the programs write (the settings folder, the
// documents folder, the folders of plots, exports, reports and downloads), by
// the rules of the suite's writer (common/FileReplacement.h).

#include <filesystem>

namespace r41 {

// Makes the folder `folder` and every folder missing on the way, as mkdir -p
// does (each new folder mode 0777 less the umask; relative paths from the
// working folder), but along the writer's walk: every link on the way, the
// last part's too, is followed only by the shared-folder rule, so no folder is
// made through a link that another user planted in a shared folder (/tmp, a
// team's folder) to name a folder of the user's. A folder that another program
// makes meanwhile counts as found. True when the folder is there; false, with
// errno set, when not: a file on the way (ENOTDIR), a folder the user may not
// write to (EACCES), such a refused link (EACCES: common/WriteFailure.h, given
// `folder`, says it was another user's in a shared folder). Qt callers convert
// their path with r41::nativePath (common/WholeFile.h).
bool makeFolders(const std::filesystem::path& folder);

}  // namespace r41
