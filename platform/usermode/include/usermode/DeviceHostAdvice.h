#pragma once
// What a program that reaches no device host tells its user: which command
// starts one.

#include <string>

namespace devhost {

// "Start one with <host> --simulate 1 (a simulated R41) or <host> --usb
// VID:PID (...)", where <host> is the device host program beside the running
// program when the build put it there, else its bare name.
std::string startDeviceHostAdvice();

}  // namespace devhost
