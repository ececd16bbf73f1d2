#ifndef Z_UNITTESTCUSTOMUTILITIES_H
#define Z_UNITTESTCUSTOMUTILITIES_H

#include <UnitTest++/UnitTest++.h>

namespace UnitTest {

// Runs every registered case with the standard-output reporter; returns the
// number of failures.
inline int RunAllTheTests() { return RunAllTests(); }

}  // namespace UnitTest

#endif
