#pragma once

#include <cstdint>

// The system sounds the programs play.
namespace systemsoundsmodule {

// Plays a system sound by code, asynchronously: 1 SystemAsterisk,
// 2 SystemExclamation, 3 SystemQuestion, 4 SystemHand, 5 SystemStart,
// 6 SystemExit; any other code plays the default sound.
void PlaySystemSound(std::int32_t code);

}  // namespace systemsoundsmodule
