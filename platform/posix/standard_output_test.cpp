#include "platform/posix/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

// Standard output on a full device: the write fails, and the failure keeps
// its call and error number for whoever reports it later, once errno has
// moved on.
TEST(PosixStandardOutput, AFailedWriteKeepsItsCallAndErrorNumber) {
  PosixStandardOutput out;
  EXPECT_EQ(out.lastError().call, nullptr);
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full: " << std::strerror(errno);
  int kept = dup(STDOUT_FILENO);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(dup2(full, STDOUT_FILENO), STDOUT_FILENO);
  close(full);
  const std::size_t taken = out.write("bytes", 5);
  errno = 0;
  dup2(kept, STDOUT_FILENO);
  close(kept);
  EXPECT_EQ(taken, 0U);
  const SystemError error = out.lastError();
  ASSERT_NE(error.call, nullptr);
  EXPECT_STREQ(error.call, "write");
  EXPECT_EQ(error.code, ENOSPC);
}

}  // namespace
}  // namespace tamberlo
