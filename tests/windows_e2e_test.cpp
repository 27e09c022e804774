// What only the Windows build does: the start-up expands wildcard patterns
// into words, and the directory search reports attribute bits, of which the
// system bit keeps an entry from counting. Run against tamberlo.exe through
// Wine (TAMBERLO_TOOL_PLATFORM=windows); skipped otherwise.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

#define SKIP_UNLESS_WINDOWS() \
  if (!toolIsWindows()) GTEST_SKIP() << "needs the Windows build (TAMBERLO_TOOL_PLATFORM=windows)"

const std::string walkLines = lines({"WAVE header found!", "Found chunk: [fmt ]", "Found chunk: [data]"});

std::string wave(const std::string& data) { return riff(fmtChunk() + chunk("data", data)); }

std::string success(const std::string& outputName) {
  return banner() + walkLines + lines({"Stripped file: " + outputName, "Working..."}) +
         "45Stripping completed!\r\n";
}

std::string notFound(const std::string& name) {
  return banner() + lines({"* Error: file <" + name + "> not found!"});
}

// Wine keeps the DOS attributes that POSIX has no place for (hidden,
// system) in an extended attribute of the file, as hexadecimal text.
// False when the file system keeps no extended attributes.
bool setDosAttributes(const std::string& path, unsigned bits) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "0x%x", bits);
  return setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length), 0) == 0;
}

#define SET_DOS_ATTRIBUTES(path, bits)                                                      \
  if (!setDosAttributes(path, bits)) {                                                      \
    if (errno == ENOTSUP) GTEST_SKIP() << "the file system keeps no extended attributes"; \
    FAIL() << "setxattr " << (path) << ": " << std::strerror(errno);                        \
  }

// Either order in which the start-up may hand over the names matching a
// pattern: the directory search's order is the file system's.
bool isEitherOf(const std::string& actual, const std::string& a, const std::string& b) {
  return actual == a || actual == b;
}

TEST(Windows, APatternIsExpandedIntoTheNamesItMatches) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "one.wav", wave("1"));
  writeFile(dir / "two.wav", wave("2"));
  // The two words are joined into one name; both orders name a file.
  writeFile(dir / "one.wav two.wav", wave("one two"));
  writeFile(dir / "two.wav one.wav", wave("two one"));

  ToolRun run = runTool({"???.wav"}, in(dir.path()));
  ASSERT_TRUE(isEitherOf(run.out, success("one.wav two.wav.stripped"), success("two.wav one.wav.stripped")))
      << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  bool oneFirst = run.out == success("one.wav two.wav.stripped");
  EXPECT_EQ(readFile(dir / (oneFirst ? "one.wav two.wav.stripped" : "two.wav one.wav.stripped")),
            oneFirst ? "one two" : "two one");

  // A pattern with one match becomes that name: the run goes on with it,
  // and the output is named after it, not after the pattern.
  run = runTool({"o?e.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, success("one.wav.stripped"));
  EXPECT_EQ(readFile(dir / "one.wav.stripped"), "1");

  // The folder part stays in front of every name.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  writeFile(dir / "sub/take.wav", wave("t"));
  writeFile(dir / "sub/tape.wav", wave("t"));
  run = runTool({"sub/ta?e.wav"}, in(dir.path()));
  EXPECT_TRUE(isEitherOf(run.out, notFound("sub/take.wav sub/tape.wav"), notFound("sub/tape.wav sub/take.wav")))
      << run.out;
  EXPECT_EQ(run.status, 1);

  // A pattern that matches nothing stays as it was typed.
  run = runTool({"*.aiff"}, in(dir.path()));
  EXPECT_EQ(run.out, notFound("*.aiff"));
  EXPECT_EQ(run.status, 1);
}

// A word that holds double quote bytes matches no name, so the start-up
// leaves it as it is, and the quote rule then lays the pattern bare: the
// existence test finds a match, and the pattern itself names no file that
// can be opened.
TEST(Windows, AQuotedPatternIsTestedAndThenUsedAsTheName) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "song.wav", wave("abc"));
  ToolRun run = runTool({"\"s*.wav\""}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + lines({"* Error: RIFF header not found!"}));
  EXPECT_EQ(run.status, 1);
  run = runTool({"\"x*.wav\""}, in(dir.path()));
  EXPECT_EQ(run.out, notFound("x*.wav"));
}

TEST(Windows, HiddenAndReadOnlyFilesCountASystemFileDoesNot) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  constexpr unsigned readOnly = 1, hidden = 2, system = 4;
  struct Case {
    const char* name;
    unsigned dosBits;
    bool readOnlyMode;
    bool found;
  } cases[] = {
      {"plain.wav", 0, false, true},
      {"hidden.wav", hidden, false, true},
      {"locked.wav", readOnly, true, true},
      {"hidden-locked.wav", hidden | readOnly, true, true},
      {"system.wav", system, false, false},
      {"hidden-system.wav", hidden | system, false, false},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, wave(c.name));
    SET_DOS_ATTRIBUTES(dir / c.name, c.dosBits);
    // The read-only bit follows the POSIX write rights.
    if (c.readOnlyMode) chmod((dir / c.name).c_str(), 0444);
  }
  for (const Case& c : cases) {
    ToolRun run = runTool({c.name}, in(dir.path()));
    if (c.found) {
      EXPECT_EQ(run.out, success(std::string(c.name) + ".stripped")) << c.name;
      EXPECT_EQ(readFile(dir / (std::string(c.name) + ".stripped")), c.name);
      EXPECT_EQ(run.status, 0) << c.name;
    } else {
      EXPECT_EQ(run.out, notFound(c.name)) << c.name;
      EXPECT_EQ(run.status, 1) << c.name;
      EXPECT_FALSE(exists(dir / (std::string(c.name) + ".stripped"))) << c.name;
    }
  }
}

TEST(Windows, ASystemFolderIsNotFoundEither) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
  SET_DOS_ATTRIBUTES(dir / "folder.wav", 4);
  EXPECT_EQ(runTool({"folder.wav"}, in(dir.path())).out, notFound("folder.wav"));
}

// The search goes on past entries that do not count, and only the answer
// is used: the run goes on with the pattern. With one of the two marked
// system either way round, whichever the search yields first, one of the
// runs has to pass over a first entry that does not count.
TEST(Windows, TheSearchPassesOverSystemEntries) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "a1.wav", wave("a"));
  writeFile(dir / "a2.wav", wave("a"));
  const std::string patternUsed = banner() + lines({"* Error: RIFF header not found!"});
  struct Marks {
    unsigned first, second;
    std::string expected;
  } cases[] = {{4, 4, notFound("a?.wav")}, {4, 0, patternUsed}, {0, 4, patternUsed}};
  for (const Marks& c : cases) {
    SET_DOS_ATTRIBUTES(dir / "a1.wav", c.first);
    SET_DOS_ATTRIBUTES(dir / "a2.wav", c.second);
    EXPECT_EQ(runTool({"\"a?.wav\""}, in(dir.path())).out, c.expected) << c.first << " " << c.second;
  }
}

}  // namespace
}  // namespace tamberlo::test
