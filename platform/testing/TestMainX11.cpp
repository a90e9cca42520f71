// The shared main of the tests that need a real window: each run starts its
// own virtual X server and the tests' application is a client of it.
#include "QtRun.h"

int main(int argc, char** argv)
{
    return testing_support::runQtTests(argc, argv, true);
}
