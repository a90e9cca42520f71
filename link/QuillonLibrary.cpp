// The Quillon control library: its type library, its one control class and
// the self-registration and class-object entry points.
#include "automation/ControlLibrary.h"
#include "quillon/CQuillonCtrl.h"

namespace {

// Set first client site, invisible at run time, activate when visible,
// inside-out, cannot link inside, recompose on resize.
constexpr std::uint32_t kMiscStatus = 0x20591;

const r41::automation::ControlLibraryInfo& QuillonLibrary()
{
    static const r41::automation::ControlLibraryInfo info{
        {QuillonIds::TypeLibrary, "QUILLONLib", 1, 0, "Quillon ActiveX Control module", "Quillon.hlp"},
        {{QuillonIds::ControlClass, QuillonIds::ProgId, "Quillon Control", "Apartment", kMiscStatus,
          &r41::automation::makeControl<CQuillonCtrl>},
         {QuillonIds::PropertyPage, "QUILLON.QuillonPropPage.1", "Quillon Property Page", "Apartment", 0, {}}},
    };
    return info;
}

}  // namespace

R41_CONTROL_LIBRARY(QuillonLibrary)
