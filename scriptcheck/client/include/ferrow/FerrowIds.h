#pragma once
// Identity of the Ferrow script checker control: its type library, class,
// interfaces and the dispatch ids of _DFerrow. Hosts call the control by these ids,
// so they must stay as they are.

#include <automation/Control.h>
#include <automation/Guid.h>

namespace ferrow {

using r41::automation::DispId;
using r41::automation::Guid;

// Type library FERROWLib 1.0.
inline constexpr Guid kFerrowTypeLibraryId = Guid::literal("{1747CAA2-4FDA-4A58-8C00-959E8806A212}");
inline constexpr const char* kFerrowTypeLibraryName = "FERROWLib";
inline constexpr const char* kFerrowTypeLibraryHelpString = "Ferrow ActiveX Control module";
inline constexpr const char* kFerrowTypeLibraryHelpFile = "Ferrow.hlp";

// Control class (coclass Ferrow).
inline constexpr Guid kFerrowClassId = Guid::literal("{F3CF8F76-8B54-48E8-9D05-024E5C975F6A}");
inline constexpr const char* kFerrowProgId = "FERROW.FerrowCtrl.1";
inline constexpr const char* kFerrowClassName = "Ferrow Control";

// Dispatch and event interfaces.
inline constexpr Guid kDFerrowId = Guid::literal("{0A836758-5753-4A74-818D-356469173F34}");
inline constexpr const char* kDFerrowHelpString = "Dispatch interface for Ferrow Control";
inline constexpr Guid kDFerrowEventsId = Guid::literal("{EF4775A2-48CD-46E9-BEB4-60DFFE64CB3A}");
inline constexpr const char* kDFerrowEventsHelpString = "Event interface for Ferrow Control";

// Property page (registered; it has no controls and no object here).
inline constexpr Guid kFerrowPropPageId = Guid::literal("{4099DBB7-364C-4E4B-AB19-2579068CBACF}");
inline constexpr const char* kFerrowPropPageProgId = "FERROW.FerrowPropPage.1";
inline constexpr const char* kFerrowPropPageName = "Ferrow Property Page";

// Set client site first, invisible at run time, inside-out, cannot link inside,
// recompose on resize.
inline constexpr std::uint32_t kFerrowMiscStatus = 0x20491;

// Members of _DFerrow by dispatch id.
namespace dispid {
inline constexpr DispId sbfF1 = 1;
inline constexpr DispId sbfF2 = 2;
inline constexpr DispId sbfFr = 3;
inline constexpr DispId sbfZr = 4;
inline constexpr DispId sbfQ = 5;
inline constexpr DispId GetInformation = 6;
inline constexpr DispId ProcessScript = 7;
inline constexpr DispId SetAnaylsisOption = 8;
}  // namespace dispid

}  // namespace ferrow
