#pragma once
// The driver loaded with some of its routines behind a door that a test can hold
// closed for one call: the start routine (DriverStartIo), so a test can act
// (cancel, close, unplug) between the queue's handing a request over and the start
// routine's first step; or the read and control dispatch routines, so a test can
// act while a request is on its way into the driver (a held request being
// replayed, say). The call held waits there, on the thread that made it, until
// the test lets it in.

#include "kernel/Machine.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace sarnic_test {

class HeldDriverRoutines {
public:
    enum class Routine {
        StartIo,   // the start routine
        Dispatch,  // the dispatch of a plain read or of a control code
    };

    // Loads the driver library into the machine, its routines behind the door.
    static NTSTATUS load(kernel::Machine& machine, const char* libraryPath)
    {
        // Never closed: the machine calls into the driver until its shut-down.
        void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        driverEntry_ = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(library, "DriverEntry"));
        if (driverEntry_ == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        return machine.loadDriver(entry, u"\\Driver\\sarnic");
    }

    // The next call of the routine waits at the door until release().
    static void holdNext(Routine routine)
    {
        std::lock_guard lock(mutex_);
        armed_ = routine;
        held_ = false;
        released_ = false;
    }
    // Waits until a call waits at the door (false after five seconds).
    static bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [] { return held_; });
    }
    static void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    static NTSTATUS entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
    {
        const NTSTATUS status = driverEntry_(driver, registryPath);
        startIo_ = driver->DriverStartIo;
        driver->DriverStartIo = heldStartIo;
        read_ = driver->MajorFunction[IRP_MJ_READ];
        driver->MajorFunction[IRP_MJ_READ] = heldRead;
        deviceControl_ = driver->MajorFunction[IRP_MJ_DEVICE_CONTROL];
        driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = heldDeviceControl;
        return status;
    }

    static void door(Routine routine)
    {
        std::unique_lock lock(mutex_);
        if (armed_ != routine)
            return;
        armed_.reset();
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [] { return released_; });
    }

    static void heldStartIo(PDEVICE_OBJECT device, PIRP irp)
    {
        door(Routine::StartIo);
        startIo_(device, irp);
    }
    static NTSTATUS heldRead(PDEVICE_OBJECT device, PIRP irp)
    {
        door(Routine::Dispatch);
        return read_(device, irp);
    }
    static NTSTATUS heldDeviceControl(PDEVICE_OBJECT device, PIRP irp)
    {
        door(Routine::Dispatch);
        return deviceControl_(device, irp);
    }

    static inline PDRIVER_INITIALIZE driverEntry_ = nullptr;
    static inline PDRIVER_STARTIO startIo_ = nullptr;
    static inline PDRIVER_DISPATCH read_ = nullptr;
    static inline PDRIVER_DISPATCH deviceControl_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::optional<Routine> armed_;
    static inline bool held_ = false;
    static inline bool released_ = false;
};

}  // namespace sarnic_test
