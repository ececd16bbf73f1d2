#include <UnitTest++/Z_UnitTestCustomUtilities.h>

int main(int, char**) { return UnitTest::RunAllTheTests(); }
