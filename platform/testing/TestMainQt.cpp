// The shared main of the tests that need a QApplication: offscreen, unless
// the run is on a desktop of its own (testing/Desktop.h).
#include "QtRun.h"

int main(int argc, char** argv)
{
    return testing_support::runQtTests(argc, argv, false);
}
