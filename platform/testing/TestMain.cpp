#include "SkipReasonPrinter.h"
#include "testing/TestEnvironment.h"

#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Take the locale from the environment, as a program does: the locale runs of
    // the suite set a comma-decimal locale and expect identical results.
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::SkipReasonPrinter::install();
    testing_support::TestEnvironment::setUp();
    const int result = RUN_ALL_TESTS();
    testing_support::TestEnvironment::tearDown();
    return result;
}
