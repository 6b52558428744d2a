// SPDX-License-Identifier: MIT
// The Linux port backend refuses cleanly when the process may not touch I/O ports. The check runs
// in a child process that gives up root first, so it holds whoever runs the tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/PortIo.h"

#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zerdix::platform {
namespace {

TEST(LinuxPortIo, WithoutRootThereIsNoPortAccessAndTheReasonSaysSo) {
#if defined(__linux__)
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string error;
    const auto ports = OpenSystemPortIo(error);
    const bool clean = ports == nullptr && error.find("root") != std::string::npos;
    _exit(clean ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: ports opened or no reason given; 2: could not drop root";
#else
  GTEST_SKIP() << "the Linux backend only";
#endif
}

}  // namespace
}  // namespace zerdix::platform
