// Transcripts through the real stack: r41-devhost with a simulated instrument on a
// private socket, the Sarnic driver, the emulated USB bus, and this test as the
// client through the device-file facade, writing and reading the pipes as the
// link control does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <numbers>
#include <sstream>
#include <thread>

#include "SimDeviceHostFixture.h"
#include "sim/Instrument.h"

namespace {

using namespace std::chrono_literals;
using namespace usermode;
using devhost_test::SimDeviceHost;
using sim::test::field;
using sim::test::i5;
using sim::test::recordsOf;
using sim::test::textOf;
using testing_support::TestEnvironment;

void expectWellFormed(const std::vector<std::string>& records)
{
    for (const std::string& r : records) {
        EXPECT_EQ(r.size(), 67u) << r;
        EXPECT_EQ(r.find(':'), 1u) << r;
    }
}

TEST_F(SimDeviceHost, FreshEnquire)
{
    write("enquire 1.13\r");
    ASSERT_TRUE(readRecords('X'));
    auto all = records();
    ASSERT_EQ(all.size(), 22u);
    expectWellFormed(all);
    EXPECT_EQ(all[0][0], 'O');
    EXPECT_EQ(field(all[0], 19), 16);
    EXPECT_EQ(textOf(all[1]), "R41-00001");
    EXPECT_EQ(all.back()[0], 'X');
}

TEST_F(SimDeviceHost, FullImpedanceSweepOfThePiezo)
{
    write("startfreq  90000\r");
    write("endfreq  110000\r");
    write("points  100\r");
    write("linear  1\r");
    write("sweepmode  0\r");
    write("y\rimptest\r");
    ASSERT_TRUE(readRecords('E'));

    // The transcript as the client saw it, for the record.
    std::cout << received_[1];

    auto all = records();
    expectWellFormed(all);
    std::vector<std::string> points;
    for (const auto& r : all) {
        if (r[0] == 'F') {
            points.push_back(r);
        }
    }
    ASSERT_EQ(points.size(), 100u);
    sim::DeviceUnderTest piezo;
    const double fs = 1 / (2 * std::numbers::pi * std::sqrt(piezo.l1 * piezo.c1));
    const double step = 20000.0 / 99;
    double minimumAt = 0, minimum = 1e300;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(i5(points[i]), i);
        EXPECT_NEAR(field(points[i], 5), 90000 + step * i, 1e-4);
        if (field(points[i], 19) < minimum) {
            minimum = field(points[i], 19);
            minimumAt = field(points[i], 5);
        }
    }
    EXPECT_NEAR(minimumAt, fs, step);
}

TEST_F(SimDeviceHost, StopInTheMiddleOfASweep)
{
    write("points  1000\ry\rimptest\r");
    ASSERT_TRUE(readRecords('F', 10));
    write("y\r");
    ASSERT_TRUE(readRecords('c'));
    auto all = records();
    EXPECT_EQ(countOf(received_[1], 'E'), 0u);
    EXPECT_LT(countOf(received_[1], 'F'), 1000u);
    EXPECT_EQ(all.back()[0], 'c');
}

TEST_F(SimDeviceHost, ScriptCreatesAGraphRunsATestSavesAndCloses)
{
    const std::string script =
        "newimpf Piezo\r\n"
        "imptest 95000 105000 20\r\n"
        "wait\r\n"
        "savegraph piezo\r\n"
        "close\r\n";
    write("loadscript  " + std::to_string(script.size()) + "\r");
    for (size_t at = 0; at < script.size(); at += 16) {
        write(script.substr(at, 16));
    }
    write("run\r");
    for (char request : {'U', 'b', 'j'}) {
        ASSERT_TRUE(readRecords(request)) << request;
        write(" ");  // the acknowledgement, as the main program answers
    }
    ASSERT_TRUE(readRecords('k', 2));
    std::string letters;
    for (const auto& r : records()) {
        if (r[0] != 'F') {
            letters += r[0];
        }
    }
    EXPECT_EQ(letters, "kUssPDPEYbjk");
    EXPECT_EQ(countOf(received_[1], 'F'), 20u);
}

TEST_F(SimDeviceHost, ConsoleEchoOnTheSecondPipePair)
{
    for (char c : std::string("verr\b\r")) {
        write(std::string(1, c), 2);
    }
    ASSERT_TRUE(readUntil(3, [](const std::string& s) { return s.find("Build 3\r\n> ") != std::string::npos; }));
    EXPECT_EQ(received_[3].substr(0, 9), "verr\b \b\r\n");
    EXPECT_TRUE(received_[1].empty());
}

// The record stream cut at sizes around the 64-byte packet and the 67-byte
// record: each read gets one transfer of the instrument, in order, as it ended
// (at most its size, never two run together), and the records are whole.
TEST_F(SimDeviceHost, RecordsSplitAcrossTransfers)
{
    const std::vector<uint32_t> sizes = {1, 63, 64, 65, 67, 130};
    ASSERT_TRUE(hostCommand("split 0 1,63,64,65,67,130"));
    write("enquire\r");
    ASSERT_TRUE(readRecords('X'));
    auto all = records();
    ASSERT_EQ(all.size(), 22u);
    expectWellFormed(all);
    for (size_t i = 0; i < readSizes_.size(); ++i) {
        EXPECT_GT(readSizes_[i], 0u) << "read " << i;
        EXPECT_LE(readSizes_[i], sizes[i % sizes.size()]) << "read " << i;
    }
}

// Each soft reset takes the instrument off the bus and back; so do the switch to
// boot mode and the restart from it.
TEST_F(SimDeviceHost, EverySoftResetBringsTheInstrumentBack)
{
    for (int round = 0; round < 3; ++round) {
        write("exe 0\r", 2);
        ASSERT_TRUE(readText(3, "Restarting\r\n")) << "round " << round;
        ASSERT_TRUE(reopenAfterLeaving()) << "round " << round << "\n" << host_->log();
        write("enquire\r");
        ASSERT_TRUE(readRecords('X')) << "round " << round;
    }

    write("boot\r", 2);
    ASSERT_TRUE(readText(3, "Entering boot mode\r\n"));
    ASSERT_TRUE(reopenAfterLeaving()) << host_->log();
    write("ver\r", 2);
    ASSERT_TRUE(readText(3, "BOOT V1.00\r\n"));
    write("reset\r", 2);
    ASSERT_TRUE(readText(3, "RESTART\r\n"));
    ASSERT_TRUE(reopenAfterLeaving()) << host_->log();
    write("enquire\r");
    ASSERT_TRUE(readRecords('X')) << "back in normal mode";
    EXPECT_EQ(field(records()[0], 19), 16) << "the firmware version";
}

class SimDeviceHostUnplugFault : public SimDeviceHost {
protected:
    std::vector<std::string> instrumentOptions() const override
    {
        return {"--unplug-after-points", "5", "--unplug-ms", "500"};
    }
};

// The unplug fault takes the instrument off the bus in the middle of a sweep, as a
// pulled cable would: the pending read fails and the handle is dead. After
// --unplug-ms the instrument is back with its settings; the fault fires once.
TEST_F(SimDeviceHostUnplugFault, InstrumentLeavesInTheMiddleOfASweepAndComesBack)
{
    write("points  100\ry\rimptest\r");
    EXPECT_NE(readUntilGone(1), 0u) << "the pending read fails";
    expectWellFormed(records());
    EXPECT_LE(countOf(received_[1], 'F'), 5u);
    EXPECT_EQ(countOf(received_[1], 'E'), 0u);
    EXPECT_FALSE(file_.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), "enquire\r", 8, nullptr, 0).ok)
        << "the handle left with the instrument";

    ASSERT_TRUE(reopen()) << host_->log();
    write("imptest\r");
    ASSERT_TRUE(readRecords('E'));
    expectWellFormed(records());
    EXPECT_EQ(countOf(received_[1], 'F'), 100u);
}

// A program that keeps its handle after the instrument left holds the old device
// object, so the instrument comes back under the next instance; the device host's
// list and fault commands follow it there.
TEST_F(SimDeviceHostUnplugFault, TheHostFollowsTheInstrumentToItsNewInstance)
{
    write("points  100\ry\rimptest\r");
    ASSERT_NE(readUntilGone(1), 0u);
    DeviceFile back;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!back.isValid() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        back = DeviceFile::open("\\\\.\\Quillon1", kGenericRead | kGenericWrite, kShareNone);
    }
    ASSERT_TRUE(back.isValid()) << host_->log();

    // It may be opened while the driver still starts it; the host lists it once
    // it has started, and answers at once meanwhile.
    std::string reply, error;
    const auto list = [&] { return devhost::runHostCommand(host_->socketPath(), "list", reply, error); };
    ASSERT_TRUE(list()) << error;
    while (reply.rfind("instance=1 ", 0) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(list()) << error;
    }
    EXPECT_THAT(reply, ::testing::StartsWith("instance=1 port=1 serial=R41-00001 device="));
    EXPECT_TRUE(hostCommand("stall 1 1")) << "faults reach the instrument at its new instance";
    EXPECT_FALSE(hostCommand("stall 0 1"));
    char buffer[64];
    EXPECT_FALSE(back.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer).ok)
        << "the stall was set on the instrument that came back";
}

// The host's list names an instrument only under the instance it is served as:
// one that left the bus is listed under none while it is away and while the
// driver starts it again, then under the instance it came back as. A second
// instrument, slow to start (it answers SET_CONFIGURATION 1 s late, on its
// return too), leaves in the middle of a sweep; the program keeps its handle,
// so it comes back as instance 2.
TEST_F(SimDeviceHostUnplugFault, AnInstrumentComingBackIsListedOnlyUnderTheInstanceItIsServedAs)
{
    std::string reply, error;
    ASSERT_TRUE(devhost::runHostCommand(host_->socketPath(), "plug configure-delay=1000", reply, error)) << error;
    ASSERT_THAT(reply, ::testing::StartsWith("instance=1 port="));
    const std::string port = " port=" + reply.substr(16, reply.find_first_of(" \n", 16) - 16) + " ";
    file_.close();
    file_ = DeviceFile::open("\\\\.\\Quillon1", kGenericRead | kGenericWrite, kShareNone);
    ASSERT_TRUE(file_.isValid()) << host_->log();
    write("points  100\ry\rimptest\r");
    ASSERT_NE(readUntilGone(1), 0u) << host_->log();

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool listed = false;
    while (!listed && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(devhost::runHostCommand(host_->socketPath(), "list", reply, error)) << error;
        std::istringstream lines(reply);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(port) == std::string::npos)
                continue;
            EXPECT_THAT(line, ::testing::StartsWith("instance=2" + port)) << "listed under another instance";
            listed = true;
        }
        if (!listed)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(listed) << host_->log();
    EXPECT_TRUE(hostCommand("stall 2 1")) << "faults reach the instrument at its new instance";
    EXPECT_FALSE(hostCommand("stall 1 1")) << "no instrument is served at its old one";
}

}  // namespace
