#pragma once

#include <cstdint>

// The control's result properties (dispatch ids 1 to 17). The host reads them
// after each calculation call; a write from the host only stores the value.
struct QuillonProperties {
    double dblResistance = 0;
    double dblReactance = 0;
    double dblConductance = 0;
    double dblSusceptance = 0;
    double dblImpedance = 0;
    double dblPhaseAngle = 0;
    bool bfPeakValid = false;  // a Bool at the host: True -1, False 0
    std::int32_t lResonantPoint = 0;
    double dblResonantFrequency = 0;
    double dblResonantImpedance = 0;
    double dblQFactor = 0;
    double dblLower3dBFrequency = 0;
    double dblUpper3dBFrequency = 0;
    double dblMaxSusceptance = 0;
    double dblMinSusceptance = 0;
    double dblCapacitance = 0;
    double dblCMeasureFreq = 0;
};
