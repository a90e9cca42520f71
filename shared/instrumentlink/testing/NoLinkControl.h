#pragma once
// Tarnveil's and Ostrand's start without their link control: the control cannot be
// created (UnloadableControl.h), the program makes its link as main() does, gets
// none, and the reason is kept for where it says that no instrument is there.

#include "NoInstrumentReason.h"
#include "QuillonInstrumentLink.h"
#include "UnloadableControl.h"
#include "quillon/QuillonIds.h"

#include <gtest/gtest.h>

#include <QString>

namespace instrument_link_testing {

// The start described above; returns the reason the program then gives.
inline QString StartWithoutLinkControl()
{
    const std::string why = RegisterUnloadable(QuillonIds::ControlClass, "/nonexistent/libquillon.so");
    const QString reason = "The link control could not be created: " + QString::fromStdString(why);
    EXPECT_FALSE(QuillonInstrumentLink::create());
    EXPECT_EQ(NoInstrumentReason::Reasons().section(QLatin1Char('\n'), 0, 0), reason);
    return reason;
}

}  // namespace instrument_link_testing
