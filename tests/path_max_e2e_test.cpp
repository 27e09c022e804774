// Names longer than PATH_MAX, and names at its edge, which the system
// takes only in parts.

#include <sys/stat.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "tests/deep_directory.h"
#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

TEST(Faults, ANameLongerThanPathMaxIsFoundAndStripped) {
  if (toolIsWindows()) GTEST_SKIP() << "the Windows file functions take paths of at most MAX_PATH bytes";
  TempDir dir;
  DeepDirectory deep(dir.path(), 25);
  ASSERT_GT(deep.relative().size(), static_cast<std::size_t>(PATH_MAX));
  deep.write("song.wav", riff(fmtChunk() + chunk("data", pattern(40000))));
  deep.write("song.wav.stripped", "earlier output");
  const std::string name = deep.relative() + "song.wav";
  ToolRun run = runTool({name}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + startLines(name + ".stripped") + completedAfter("45" "32813"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(deep.read("song.wav.stripped"), pattern(40000));
  // The walk through the directories also serves a pattern and a missing name.
  EXPECT_EQ(runTool({deep.relative() + "so?g.wav"}, in(dir.path())).out,
            banner() + lines({riffNotFound}));
  EXPECT_EQ(runTool({deep.relative() + "none.wav"}, in(dir.path())).out,
            banner() + lines({notFound(deep.relative() + "none.wav")}));

  // At the edge: a call takes a path of PATH_MAX - 1 bytes whole and no
  // longer, and the output's name is 9 bytes longer than the input's, so
  // either side or both may need the walk; an earlier output is replaced.
  ASSERT_EQ(mkdir((dir / "edge").c_str(), 0755), 0);
  DeepDirectory edge(dir / "edge", 20);
  const std::string& path = edge.relative();  // 20 parts of 201 bytes
  const std::size_t lastSlash = path.size() - 1;
  ASSERT_LT(lastSlash, static_cast<std::size_t>(PATH_MAX - 2));
  auto ofLength = [&](std::size_t length) { return path + std::string(length - path.size() - 4, 's') + ".wav"; };
  // Slashes put in after the first part move the last one to where the
  // first run is cut, and a second one stands right behind it there.
  const std::string split =
      path.substr(0, 201) + std::string(PATH_MAX - 2 - lastSlash, '/') + path.substr(201) + "/x.wav";
  ASSERT_EQ(split.substr(PATH_MAX - 3, 3), "d//");
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"output of PATH_MAX - 1", ofLength(PATH_MAX - 10)},
      {"output of PATH_MAX", ofLength(PATH_MAX - 9)},
      {"output of PATH_MAX + 1", ofLength(PATH_MAX - 8)},
      {"input of PATH_MAX - 1", ofLength(PATH_MAX - 1)},
      {"input of PATH_MAX", ofLength(PATH_MAX)},
      {"input of PATH_MAX + 1", ofLength(PATH_MAX + 1)},
      {"// where the path is cut", split},
  };
  for (const auto& c : cases) {
    const std::string leaf = c.name.substr(c.name.rfind('/') + 1);
    edge.write(leaf, riff(fmtChunk() + chunk("data", c.what)));
    edge.write(leaf + ".stripped", "earlier output");
    ToolRun edgeRun = runTool({c.name}, in(dir / "edge"));
    EXPECT_EQ(edgeRun.out, banner() + walkLines + startLines(c.name + ".stripped") + completedAfter("45")) << c.what;
    EXPECT_EQ(edgeRun.status, 0) << c.what;
    EXPECT_EQ(edge.read(leaf + ".stripped"), c.what) << c.what;
  }
}

}  // namespace
}  // namespace tamberlo::test
