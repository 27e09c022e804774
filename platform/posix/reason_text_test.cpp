#include <cerrno>

#include <gtest/gtest.h>

#include "platform/system_error.h"

namespace tamberlo {
namespace {

// The words are those of the kept code, whatever errno holds by the time a
// report asks for them: a batch reports a file long after its call failed.
TEST(ReasonText, GivesTheWordsOfTheKeptCodeNotOfErrno) {
  struct Case {
    SystemError error;
    int errnoAtTheCall;
    const char* words;
  };
  const Case cases[] = {
      {{nullptr, EISDIR}, 0, "Is a directory"},
      {{"openat", EACCES}, ENOENT, "Permission denied"},
      {{"write", ENOSPC}, EINTR, "No space left on device"},
      // A call that returned less than was asked, with no error of its own.
      {{"pread", 0}, EIO, "Unexpected end of file"},
      {{}, EIO, ""},
  };
  for (const Case& c : cases) {
    errno = c.errnoAtTheCall;
    EXPECT_EQ(reasonText(c.error), c.words) << (c.error.call ? c.error.call : "no call") << " " << c.error.code;
  }
}

}  // namespace
}  // namespace tamberlo
