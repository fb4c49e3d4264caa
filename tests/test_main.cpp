// The tests' main: standard input is /dev/null whatever the tests were started
// from, so no test sees the terminal it was typed in (a program under test
// started from a test inherits it too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != STDIN_FILENO) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
