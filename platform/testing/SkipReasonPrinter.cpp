#include "SkipReasonPrinter.h"

#include <iostream>
#include <string>

namespace testing_support {

void SkipReasonPrinter::install()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReasonPrinter);
}

void SkipReasonPrinter::OnTestPartResult(const ::testing::TestPartResult& result)
{
    if (!result.skipped())
        return;
    // The message begins with GoogleTest's own "Skipped" line and ends with the
    // trace of the scopes it was in; between them is the test's, its lines
    // joined.
    std::string message = result.message();
    if (message.rfind("Skipped", 0) == 0)
        message.erase(0, 7);
    if (const std::size_t trace = message.find("Google Test trace:"); trace != std::string::npos)
        message.erase(trace);
    std::string line;
    for (const char c : message) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    std::cout << "[ SKIP REASON ] " << line << std::endl;
}

}  // namespace testing_support
