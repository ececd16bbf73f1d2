#include <UnitTest++/Z_UnitTestCustomUtilities.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A closed standard stream would lend its descriptor to the first result
// file opened, and a later write to that stream would land in the file. Such
// a descriptor is held on /dev/null, read-only, so that writes to it still
// fail as they would on the closed stream.
void HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
}

}  // namespace

// The exit status is the runner's failure count; when its summary cannot be
// written (standard output closed or full, seen only when the runner's
// printf output is flushed), the problem is named on standard error and the
// status is the failure count, or 1 when no case failed.
int main(int, char**) {
  HoldClosedStandardStreams();
  const int failures = UnitTest::RunAllTheTests();
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return failures;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "Quorvel: the summary could not be written to standard output: %s\n", std::strerror(error));
  return failures != 0 ? failures : 1;
}
