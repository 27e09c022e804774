// The runner the tests start every process with: its reading ends with the
// process, not with the output, which a process it started may hold open
// for as long as it likes (Wine's services did, and held the test with them).

#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/tool.h"

namespace tamberlo::test {
namespace {

TEST(Runner, AProcessLeftBehindCannotHoldTheRun) {
  TempDir dir;
  // The shell leaves a sleep behind it that holds its standard output and
  // error, and ends at once.
  ToolRun run = runTool({}, in(dir.path()).through(
                                {"sh", "-c", "sleep 600 & echo $! >left; printf 'out'; printf 'err' >&2; exit 3"}));
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");
  EXPECT_EQ(run.status, 3);
  kill(std::stoi(readFile(dir / "left")), SIGKILL);
}

}  // namespace
}  // namespace tamberlo::test
