#pragma once
// Says why a test skipped, on one line of its own: "[ SKIP REASON ] <message>".
// GoogleTest prints a skip's message on the lines after "Skipped", where what
// the test prints later (a library's warning while it tears down) runs on
// without a break; the test command's list of skipped tests
// (scripts/skipped-tests.sh) takes the reason from this line instead.

#include <gtest/gtest.h>

namespace testing_support {

class SkipReasonPrinter : public ::testing::EmptyTestEventListener {
public:
    // Adds the printer to the listeners of the tests that are about to run.
    static void install();

    void OnTestPartResult(const ::testing::TestPartResult& result) override;
};

}  // namespace testing_support
