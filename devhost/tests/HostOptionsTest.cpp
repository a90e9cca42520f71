/*
 * Tests the device host's option parser: both the "--name value" and "--name=value" forms, refusal
 * of bad arguments with an error text, how serial numbers are counted up from a first serial, and
 * how repeated USB identities are merged. Each test builds its own HostOptions and passes it with
 * an error string to parseHostOptions, which reports success by its return value.
 */
#include "devhost/HostOptions.h"

#include <gtest/gtest.h>

using devhost::HostOptions;
using devhost::numberedSerial;
using devhost::parseHostOptions;

TEST(HostOptionsTest, ParsesEveryOptionInBothForms)
{
    HostOptions options;
    std::string error;
    // The list mixes the separate and the "=" form of each option that takes a value, and gives
    // "--usb" twice in different forms.
    ASSERT_TRUE(parseHostOptions({"--simulate", "2", "--socket=/s/h.sock", "--driver", "/l/libsarnic.so",
                                  "--serials", "A1,B2", "--instances=0,3", "--no-serial", "--loopback", "--usb",
                                  "2E41:41", "--usb=1234:abcd", "--via-usbfs"},
                                 options, error))
        << error;
    EXPECT_EQ(options.simulate, 2);
    EXPECT_EQ(options.socketPath, std::filesystem::path("/s/h.sock"));
    EXPECT_EQ(options.driverPath, std::filesystem::path("/l/libsarnic.so"));
    EXPECT_EQ(options.serials, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_EQ(options.instances, (std::vector<int>{0, 3}));
    EXPECT_TRUE(options.noSerial);
    EXPECT_TRUE(options.loopback);
    // "2E41:41" gives product 0x0041, so the parts are read as hex, need no leading zeros, and
    // take upper or lower case.
    EXPECT_EQ(options.usb, (std::vector<hostusb::UsbId>{{0x2E41, 0x0041}, {0x1234, 0xABCD}}));
    EXPECT_TRUE(options.viaUsbfs);
}

TEST(HostOptionsTest, RefusesBadInput)
{
    // A missing value, a non-number, a negative value, 128, instance 200, an unknown option, a
    // stray word, and a USB identity without a colon, with an empty product, with five digits,
    // with a non-hex digit or with three parts are all refused.
    const std::vector<std::vector<std::string>> cases = {
        {"--simulate"},           {"--simulate", "x"},    {"--simulate", "-1"}, {"--simulate", "128"},
        {"--instances", "0,x"},   {"--instances", "200"}, {"--bogus"},          {"stray"},
        {"--usb"},                {"--usb", "2e41"},      {"--usb", "2e41:"},   {"--usb", "12345:1"},
        {"--usb", "x:1"},         {"--usb", "2e41:0041:1"},
    };
    for (const auto& args : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parseHostOptions(args, options, error)) << args[0];
        // Every refusal must also leave an explanation in error.
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostOptionsTest, SerialNumbersAreCountedUpFromTheFirst)
{
    struct Case {
        const char* first;
        int index;
        const char* expected;
    };
    // The trailing digits are counted up by index and keep their width where they fit
    // ("R41-00009", 1 gives "R41-00010") or grow ("R41-99", 1 gives "R41-100"). A serial with no
    // trailing digits gets "-" and index + 1 ("ABC", 1 gives "ABC-2"; "", 2 gives "-3").
    const Case cases[] = {
        {"R41-00001", 0, "R41-00001"}, {"R41-00001", 1, "R41-00002"}, {"R41-00009", 1, "R41-00010"},
        {"R41-99", 1, "R41-100"},      {"ABC", 1, "ABC-2"},          {"", 2, "-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedSerial(c.first, c.index), c.expected) << c.first << " " << c.index;
}

// Each identity is watched once, however often and in whatever case it is given,
// so that each device of it is opened once.
TEST(HostOptionsTest, AnIdentityGivenAgainIsTakenOnce)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<hostusb::UsbId> usb;
    };
    // Identities keep the order of their first appearance, and "1234:ABCD" matches the earlier
    // "1234:abcd".
    const Case cases[] = {
        {{"--usb", "2e41:0041", "--usb", "2e41:0041"}, {{0x2E41, 0x0041}}},
        {{"--usb", "2E41:41", "--usb=2e41:0041", "--usb", "1234:abcd"}, {{0x2E41, 0x0041}, {0x1234, 0xABCD}}},
        {{"--usb", "1234:abcd", "--usb", "2e41:0041", "--usb", "1234:ABCD"}, {{0x1234, 0xABCD}, {0x2E41, 0x0041}}},
    };
    for (const Case& c : cases) {
        HostOptions options;
        std::string error;
        ASSERT_TRUE(parseHostOptions(c.args, options, error)) << error;
        EXPECT_EQ(options.usb, c.usb) << c.args[1];
    }
}
