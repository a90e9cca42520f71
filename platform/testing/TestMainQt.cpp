#include "testing/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::TestEnvironment::setUp();
    int result = 0;
    {
        // QApplication takes the locale from the environment as well.
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    testing_support::TestEnvironment::tearDown();
    return result;
}
