#pragma once

#include <cstdint>

namespace usermode {

// Completion statuses as a driver reports them (32-bit kernel status values).
// Transports carry these unchanged; the device-file facade turns them into the
// Win32 error codes that callers see.
namespace status {
inline constexpr uint32_t Success = 0x00000000;
inline constexpr uint32_t Pending = 0x00000103;
inline constexpr uint32_t Unsuccessful = 0xC0000001;
inline constexpr uint32_t NotImplemented = 0xC0000002;  // e.g. a control code the driver does not know
inline constexpr uint32_t InvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t NotSupported = 0xC00000BB;
inline constexpr uint32_t InvalidParameter = 0xC000000D;
inline constexpr uint32_t NoSuchDevice = 0xC000000E;
inline constexpr uint32_t NoMemory = 0xC0000017;
inline constexpr uint32_t AccessDenied = 0xC0000022;
inline constexpr uint32_t BufferTooSmall = 0xC0000023;
inline constexpr uint32_t ObjectNameNotFound = 0xC0000034;
inline constexpr uint32_t SharingViolation = 0xC0000043;
inline constexpr uint32_t DeletePending = 0xC0000056;
inline constexpr uint32_t InsufficientResources = 0xC000009A;
inline constexpr uint32_t DeviceNotConnected = 0xC000009D;
inline constexpr uint32_t IoTimeout = 0xC00000B5;  // the device host did not answer in time
inline constexpr uint32_t Cancelled = 0xC0000120;
inline constexpr uint32_t IoDeviceError = 0xC0000185;
inline constexpr uint32_t DeviceBusy = 0x80000011;
inline constexpr uint32_t InvalidHandle = 0xC0000008;
}  // namespace status

// Win32 error codes reported by the device-file facade.
namespace error {
inline constexpr uint32_t Success = 0;
inline constexpr uint32_t InvalidFunction = 1;
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t AccessDenied = 5;
inline constexpr uint32_t InvalidHandle = 6;
inline constexpr uint32_t NotEnoughMemory = 8;
inline constexpr uint32_t GenFailure = 31;
inline constexpr uint32_t SharingViolation = 32;
inline constexpr uint32_t NotSupported = 50;
inline constexpr uint32_t InvalidParameter = 87;
inline constexpr uint32_t SemTimeout = 121;
inline constexpr uint32_t InsufficientBuffer = 122;
inline constexpr uint32_t Busy = 170;
inline constexpr uint32_t OperationAborted = 995;
inline constexpr uint32_t IoIncomplete = 996;
inline constexpr uint32_t IoPending = 997;
inline constexpr uint32_t IoDevice = 1117;
inline constexpr uint32_t DeviceNotConnected = 1167;
inline constexpr uint32_t NoSystemResources = 1450;
}  // namespace error

// True for success and informational statuses (the top two bits below 0b10).
constexpr bool statusSucceeded(uint32_t s) { return (s >> 30) < 2; }
// True for error statuses (the top two bits 0b11): such a request carries no data back.
constexpr bool statusIsError(uint32_t s) { return (s >> 30) == 3; }

// The Win32 error a completion status is reported as. Unknown failures become
// GenFailure.
uint32_t win32ErrorFromStatus(uint32_t status);

}  // namespace usermode
