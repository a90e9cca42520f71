#pragma once
// A row of a test's table that cannot run where the test runs (it needs root,
// a mount of its own, a system call to refuse): the rest of the table runs and
// the test passes or fails by those rows, and the row is said to be skipped,
// with its reason, in one line of the test's output:
//
//   [ ROW SKIPPED ] <row>: <reason>
//
// which the test command's list of skipped tests takes up
// (scripts/skipped-tests.sh). The mark is not GoogleTest's "[  SKIPPED ]": the
// test runner takes that for a skip of the whole test, failed or not.

#include <iostream>
#include <string_view>

namespace testing_support {

inline void SkipRow(std::string_view row, std::string_view reason)
{
    std::cout << "[ ROW SKIPPED ] " << row << ": " << reason << std::endl;
}

}  // namespace testing_support
