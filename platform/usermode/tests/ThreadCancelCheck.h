#pragma once
// One handle, two threads, as the link control uses it: a writer thread with a
// write under way and a reader thread with a read under way. The reader cancels:
// its read fails, the writer's write goes through. The device must hold
// the write back (an OUT delay of kWriteHeldBackMs), so that it is still under
// way when the reader cancels.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"

namespace usermode::test {

// How long the device holds the write back: the reader's read and cancel come
// meanwhile, also when a loaded machine gives the test's thread no time for a
// second or more.
inline constexpr int kWriteHeldBackMs = 2000;

// What the writer writes.
inline constexpr std::string_view kWrittenWhileTheReaderCancels = "written while the reader cancels\r";

inline void expectReaderCancelSparesTheWrite(DeviceFile& file, int outPipe, int inPipe)
{
    using namespace std::chrono_literals;
    const std::string_view text = kWrittenWhileTheReaderCancels;
    Overlapped write{Event(Event::Reset::Manual)};
    std::promise<void> issued;
    IoResult written;
    std::thread writer([&] {
        written = file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(outPipe), text.data(),
                               static_cast<uint32_t>(text.size()), nullptr, 0, write);
        issued.set_value();
        if (!written.ok && written.error == error::IoPending)
            written = file.result(write, true);
    });
    issued.get_future().wait();

    Overlapped read{Event(Event::Reset::Manual)};
    read.waitsForData = true;
    char buffer[256];
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe), nullptr, 0, buffer, sizeof buffer, read).error,
              error::IoPending);
    EXPECT_FALSE(write.event.wait(0ms)) << "the write must still be under way when the reader cancels";
    EXPECT_TRUE(file.cancel());
    EXPECT_FALSE(file.result(read, true).ok) << "the read was cancelled";

    writer.join();
    EXPECT_TRUE(written.ok) << "error " << written.error;
    EXPECT_EQ(written.bytes, text.size());
}

}  // namespace usermode::test
