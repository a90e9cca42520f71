#pragma once
// The driver loaded with its start routine (DriverStartIo) behind a door that a
// test can hold closed for one request: the start the queue hands over next waits
// there, on the thread that hands it over, until the test lets it in. So a test can
// act (cancel, close, unplug) in the moment between the queue's handing over and
// the start routine's first step.

#include "kernel/Machine.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sarnic_test {

class HeldStartRoutine {
public:
    // Loads the driver library into the machine, its start routine behind the door.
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

    // The next start waits at the door until release().
    static void holdNext()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        held_ = false;
        released_ = false;
    }
    // Waits until a start waits at the door (false after five seconds).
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
        return status;
    }

    static void heldStartIo(PDEVICE_OBJECT device, PIRP irp)
    {
        {
            std::unique_lock lock(mutex_);
            if (armed_) {
                armed_ = false;
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [] { return released_; });
            }
        }
        startIo_(device, irp);
    }

    static inline PDRIVER_INITIALIZE driverEntry_ = nullptr;
    static inline PDRIVER_STARTIO startIo_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline bool armed_ = false;
    static inline bool held_ = false;
    static inline bool released_ = false;
};

}  // namespace sarnic_test
