/*
 * Makes one number of the firmware version by dividing the minor by ten until it is below one and
 * adding the major, so minor 100 gives 0.1, the same as minor 1.
 */
#include "InstrumentState.h"

namespace sim {

double InstrumentState::firmwareVersion() const
{
    double minor = options.firmwareMinor;
    while (minor >= 1) {
        minor /= 10;
    }
    return options.firmwareMajor + minor;
}

}  // namespace sim
