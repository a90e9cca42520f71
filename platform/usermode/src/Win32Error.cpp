/*
 * Maps a status code to a Win32 error number through a fixed switch. Several statuses share one
 * error: NotImplemented and InvalidDeviceRequest both give InvalidFunction, and NoSuchDevice and
 * ObjectNameNotFound both give FileNotFound. Codes not listed are sorted only by whether
 * statusSucceeded accepts them.
 */
#include "usermode/Win32Error.h"

namespace usermode {

uint32_t win32ErrorFromStatus(uint32_t s)
{
    switch (s) {
    case status::Success: return error::Success;
    // Pending becomes IoPending, the error the DeviceFile tests expect from an overlapped request
    // still under way.
    case status::Pending: return error::IoPending;
    case status::NotImplemented: return error::InvalidFunction;
    case status::InvalidDeviceRequest: return error::InvalidFunction;
    case status::NotSupported: return error::NotSupported;
    case status::InvalidParameter: return error::InvalidParameter;
    case status::NoSuchDevice: return error::FileNotFound;
    case status::ObjectNameNotFound: return error::FileNotFound;
    case status::NoMemory: return error::NotEnoughMemory;
    case status::AccessDenied: return error::AccessDenied;
    case status::DeletePending: return error::AccessDenied;
    case status::BufferTooSmall: return error::InsufficientBuffer;
    case status::SharingViolation: return error::SharingViolation;
    case status::InsufficientResources: return error::NoSystemResources;
    case status::DeviceNotConnected: return error::DeviceNotConnected;
    case status::IoTimeout: return error::SemTimeout;
    case status::Cancelled: return error::OperationAborted;
    case status::IoDeviceError: return error::IoDevice;
    case status::DeviceBusy: return error::Busy;
    case status::InvalidHandle: return error::InvalidHandle;
    // Any unlisted code that statusSucceeded accepts becomes Success, so its own value is lost.
    // Every other unlisted code becomes GenFailure, for example status::Unsuccessful.
    default: return statusSucceeded(s) ? error::Success : error::GenFailure;
    }
}

}  // namespace usermode
