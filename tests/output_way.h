#pragma once

// The two ways the tool writes its output: as an unnamed file that the
// system links in once it is complete, and under a scratch name beside the
// output where the system gives no unnamed files (NFS, SMB, most FUSE
// filesystems). A suite whose cases hold for both runs each of them once
// for each way, as a parameter.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool.h"

namespace tamberlo::test {

enum class OutputWay { unnamed, scratchName };

// The options with which the tool takes the scratch way: the system then
// answers every open with O_TMPFILE by EOPNOTSUPP, as such a filesystem
// does. The unnamed way needs nothing.
inline ToolOptions withPath(ToolOptions options, bool unnamed) {
  if (!unnamed) options.withoutUnnamedFiles();
  return options;
}

inline std::string outputWayName(const ::testing::TestParamInfo<OutputWay>& info) {
  return info.param == OutputWay::unnamed ? "unnamed" : "scratchName";
}
inline void PrintTo(OutputWay way, std::ostream* to) { *to << (way == OutputWay::unnamed ? "unnamed" : "scratch name"); }

// The Windows build knows one way, a scratch name, and the filter that
// refuses unnamed files is a POSIX one: there the cases run once.
#define SKIP_THE_SECOND_WAY_ON_WINDOWS() \
  if (toolIsWindows() && GetParam() != OutputWay::unnamed) GTEST_SKIP() << "the Windows build has one way"

}  // namespace tamberlo::test

// Runs each TEST_P of the suite once for each way: Suite.Case/unnamed and
// Suite.Case/scratchName.
#define INSTANTIATE_FOR_BOTH_OUTPUT_WAYS(suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(, suite,                                                                        \
                           ::testing::Values(::tamberlo::test::OutputWay::unnamed,                          \
                                             ::tamberlo::test::OutputWay::scratchName),                     \
                           ::tamberlo::test::outputWayName)
