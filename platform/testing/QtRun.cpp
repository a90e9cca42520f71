/*
 * Picks how the Qt tests run: offscreen in-process, or as clients of a private X server when real
 * windows or a desktop font are wanted. In each case the temporary environment is set up first and
 * torn down after the run. The desktop settings and the screen size must be in place before the
 * QApplication is constructed.
 */
#include "QtRun.h"

#include "SkipReasonPrinter.h"
#include "testing/Desktop.h"
#include "testing/TestEnvironment.h"
#include "testing/XServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

int runWithApplication(int argc, char** argv)
{
    // QApplication takes the locale from the environment as well.
    QApplication app(argc, argv);
    Desktop::applicationStarted();
    return RUN_ALL_TESTS();
}

int runOnXServer(int argc, char** argv)
{
    XServer server;
    // Listing the tests needs no window.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    std::string error;
    // This has to come before runWithApplication, since it sets the platform theme variable that
    // Qt reads when the application starts.
    if (Desktop::fontRequested() && !Desktop::prepare(TestEnvironment::configHome(), error)) {
        std::fprintf(stderr, "no desktop for the tests: %s\n", error.c_str());
        return 1;
    }
    int width = 0;
    int height = 0;
    if (!Desktop::screenSize(width, height, error)) {
        std::fprintf(stderr, "no screen for the tests: %s\n", error.c_str());
        return 1;
    }
    // The server's cookie file goes into the run's own temporary root.
    if (!server.start(TestEnvironment::root(), width, height)) {
        std::fprintf(stderr, "no X server for the window tests: %s\n", server.error().c_str());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return runWithApplication(argc, argv);
}

}  // namespace

int runQtTests(int argc, char** argv, bool realWindows)
{
    ::testing::InitGoogleTest(&argc, argv);
    SkipReasonPrinter::install();
    // Runs before the choice below, since Desktop::prepare writes into configHome, which lies
    // under the root made here.
    TestEnvironment::setUp();
    // A requested font also needs the X server, because a desktop run draws on one.
    const int result =
        realWindows || Desktop::fontRequested() ? runOnXServer(argc, argv) : runWithApplication(argc, argv);
    TestEnvironment::tearDown();
    return result;
}

}  // namespace testing_support
