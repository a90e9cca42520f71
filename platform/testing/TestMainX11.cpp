// The shared main of the tests that need a real window: each run starts its
// own virtual X server and the tests' application is a client of it.
#include "testing/TestEnvironment.h"
#include "testing/XServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::TestEnvironment::setUp();
    int result = 0;
    testing_support::XServer server;
    // Listing the tests needs no window.
    if (::testing::GTEST_FLAG(list_tests)) {
        result = RUN_ALL_TESTS();
    } else if (!server.start(testing_support::TestEnvironment::root())) {
        std::fprintf(stderr, "no X server for the window tests: %s\n", server.error().c_str());
        result = 1;
    } else {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.stop();
    testing_support::TestEnvironment::tearDown();
    return result;
}
