// tamberlo-batch, run as its users run it: over directories of good and
// broken files, with the bytes of its outputs, its standard output and
// error and its status compared exactly, and with tamberlo itself as the
// judge of what each file must give.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/batch_tool.h"
#include "tests/bind_mount.h"
#include "tests/expected_lines.h"
#include "tests/fuse_server.h"
#include "tests/process.h"
#include "tests/terminal.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

using Batch = ::testing::Test;

// The format object of fmtChunk(), 16-bit stereo PCM at 44100 Hz, over data
// of the frames given, which last duration seconds.
std::string cdFormat(const std::string& frames, const std::string& duration) {
  return "{\"format_tag\":1,\"channels\":2,\"sample_rate\":44100,\"bits_per_sample\":16,\"block_align\":4,"
         "\"sub_format\":null,\"byte_rate\":176400,\"valid_bits\":null,\"channel_mask\":null,\"container_bits\":16,"
         "\"ffmpeg_format\":\"s16le\",\"aplay_format\":\"S16_LE\",\"raw_reason\":null,\"fact_samples\":null,"
         "\"frames\":" + frames + ",\"duration\":" + duration + ",\"length_reason\":null}";
}
const std::string oneFrame = cdFormat("1", "0.000022676");

// The cases made of POSIX matters skip for the Windows build under Wine.
#define SKIP_ON_WINDOWS(why) \
  if (toolIsWindows()) GTEST_SKIP() << why

// The repair of the files refused for their sizes, said once before the
// summary.
std::string sizesRepaired(int files) {
  if (files == 1) {
    return "tamberlo-batch: 1 file refused for its sizes is truncated, or was written to a pipe with its sizes never "
           "filled in; if it is whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes it again with its true sizes";
  }
  return "tamberlo-batch: " + std::to_string(files) +
         " files refused for their sizes are truncated, or were written to a pipe with their sizes never filled in; "
         "if whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes each again with its true sizes";
}

// Files of every outcome, named so that the shell's order is theirs.
const std::map<std::string, std::string>& mixedFiles() {
  static const std::map<std::string, std::string> files = {
      {"a-good.wav", riff(fmtChunk() + chunk("data", pattern(70000, 1)) + chunk("LIST", "after"))},
      {"b-empty-data.wav", riff(fmtChunk() + chunk("data", ""))},
      {"c-odd.wav", riff(chunk("LIST", "abc") + fmtChunk() + chunk("data", pattern(32769, 3)))},
      {"d-truncated.wav", riff(fmtChunk() + chunk("data", pattern(5000, 4))).substr(0, 3000)},
      {"e-text.wav", "just some text\n"},
      {"f-no-wave.wav", "RIFF" + le32(4) + "AVI "},
      {"g-no-data.wav", riff(fmtChunk())},
      {"h-streamed.wav", riff(fmtChunk() + header("data", 0) + pattern(1000, 8), 36)},
  };
  return files;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

void writeAll(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) writeFile(dir / name, bytes);
}

// Every entry and its bytes, as a map: what a directory holds after a run.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : entriesOf(directory)) contents[name] = readFile(directory + "/" + name);
  return contents;
}

// What tamberlo leaves in a directory of these files, one run for each.
std::map<std::string, std::string> tamberloGives(const std::map<std::string, std::string>& files) {
  TempDir dir;
  writeAll(dir, files);
  for (const auto& [name, bytes] : files) runTool({name}, in(dir.path()));
  return contentsOf(dir.path());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Batch, StripsTheGoodFilesNamesEachBrokenOneAndExitsOne) {
  TempDir dir;
  writeAll(dir, mixedFiles());
  ToolRun run = runBatch(namesOf(mixedFiles()), in(dir.path()).limitDescriptors(64));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(contentsOf(dir.path()), tamberloGives(mixedFiles()));
  // The jobs finish in any order; each line is whole.
  std::vector<std::string> lines = linesOf(run.err);
  ASSERT_FALSE(lines.empty());
  std::string summary = lines.back();
  lines.pop_back();
  // Each failure is one line; the repair of those refused for their sizes
  // comes once, after them all.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), sizesRepaired(2));
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "tamberlo-batch: d-truncated.wav: illegal chunk size",
                       "tamberlo-batch: e-text.wav: RIFF header not found",
                       "tamberlo-batch: f-no-wave.wav: WAVE header not found",
                       "tamberlo-batch: g-no-data.wav: data chunk not found (the file ends before a chunk named 'data')",
                       "tamberlo-batch: h-streamed.wav: illegal chunk size",
                   }));
  EXPECT_TRUE(summary.starts_with("tamberlo-batch: 3 stripped, 5 failed, 0 skipped, 102769 bytes in "))
      << summary;
  EXPECT_TRUE(summary.ends_with(" s")) << summary;
}

// Where a system call failed, its reason follows the class; the file is
// refused as tamberlo refuses it, and the others go on.
TEST_F(Batch, NamesTheSystemsReasonWhereACallFailed) {
  SKIP_ON_WINDOWS("Wine runs only as the owner of its prefix, and the reasons are POSIX's words");
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  const std::string wav = riff(fmtChunk() + chunk("data", pattern(20000, 3)));
  writeFile(dir / "unreadable.wav", wav);
  chmod((dir / "unreadable.wav").c_str(), 0);
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
  writeFile(dir / "locked/song.wav", wav);
  chmod((dir / "locked/song.wav").c_str(), 0644);
  chmod((dir / "locked").c_str(), 0555);
  writeFile(dir / "big.wav", wav);
  chmod((dir / "big.wav").c_str(), 0644);
  writeFile(dir / "text.wav", "no reason but its bytes");
  chmod((dir / "text.wav").c_str(), 0644);
  // Its reason is the layer's own, found before any call could fail, and
  // reported once errno has long moved on.
  ASSERT_EQ(mkdir((dir / "album").c_str(), 0755), 0);
  ToolRun run = runBatch({"-q", "-j1", "unreadable.wav", "text.wav", "album", "locked/song.wav", "big.wav"},
                         in(dir.path()).withoutPrivileges().limitFileSize(10000));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tamberlo-batch: unreadable.wav: RIFF header not found: Permission denied\n"
            "tamberlo-batch: text.wav: RIFF header not found\n"
            "tamberlo-batch: album: RIFF header not found: Is a directory\n"
            "tamberlo-batch: locked/song.wav: stripped file could not be created: Permission denied\n"
            "tamberlo-batch: big.wav: stripped file could not be written: File too large\n");
  EXPECT_EQ(entriesOf(dir / "locked"), std::vector<std::string>{"song.wav"});
  EXPECT_FALSE(exists(dir / "big.wav.stripped"));
  EXPECT_FALSE(exists(dir / "album.stripped"));
}

TEST_F(Batch, GivesWhatTamberloGivesForEveryFileOfTheCorpus) {
  const std::string corpus = std::string(TAMBERLO_SOURCE_DIR) + "/tests/corpus";
  std::map<std::string, std::string> files;
  for (const std::string& name : entriesOf(corpus)) {
    if (name.ends_with(".wav")) files[name] = readFile(corpus + "/" + name);
  }
  ASSERT_GT(files.size(), 20U);
  TempDir dir;
  writeAll(dir, files);
  const std::map<std::string, std::string> expected = tamberloGives(files);
  for (const char* jobs : {"-j1", "-j7"}) {
    std::vector<std::string> args = {"-q", jobs};
    for (const std::string& name : namesOf(files)) args.push_back(name);
    runBatch(args, in(dir.path()));
    EXPECT_EQ(contentsOf(dir.path()), expected) << jobs;
  }
}

struct CommandLine {
  std::vector<std::string> args;
  int status;
  std::string out;  // exactly, or its first line when it ends with "..."
  std::string err;
};

TEST_F(Batch, AnswersEachCommandLineWithItsStatus) {
  const std::string tryHelp = "Try 'tamberlo-batch --help' for more information.\n";
  const std::string version = "tamberlo-batch (Tamberlo) " TAMBERLO_VERSION "\n"
                              "Copyright (C) 2026 The Tamberlo developers.\n"
                              "License: MIT <https://opensource.org/licenses/MIT>.\n"
                              "This is free software: you are free to change and redistribute it.\n"
                              "There is NO WARRANTY, to the extent permitted by law.\n";
  struct Row {
    CommandLine line;
    bool posix;  // its words are the POSIX system's own
  };
  const Row rows[] = {
      {{{"--help"}, 0, "Usage: tamberlo-batch [OPTION]... FILE...\n...", ""}, false},
      {{{"--he"}, 0, "Usage: tamberlo-batch [OPTION]... FILE...\n...", ""}, false},
      {{{"-h"}, 0, "Usage: tamberlo-batch [OPTION]... FILE...\n...", ""}, false},
      {{{"--version"}, 0, version, ""}, false},
      {{{"-V"}, 0, version, ""}, false},
      {{{"good.wav", "-qV"}, 0, version, ""}, false},
      {{{"--ver"}, 2, "", "tamberlo-batch: option '--ver' is ambiguous\n" + tryHelp}, false},
      // Standard input has no name to put an output beside.
      {{{"-"}, 2, "", "tamberlo-batch: standard input ('-') is read with --stdout only; a file named - is ./-\n" + tryHelp},
       false},
      {{{"-r", "-c", "good.wav"}, 2, "",
        "tamberlo-batch: --stdout takes exactly one file: --recursive does not apply\n" + tryHelp}, false},
      {{{}, 2, "", "tamberlo-batch: no file given\n" + tryHelp}, false},
      {{{"--bogus", "good.wav"}, 2, "", "tamberlo-batch: unrecognized option '--bogus'\n" + tryHelp}, false},
      // Off a terminal, an argument is quoted as the bytes it is.
      {{{"--bo\x1b[2Jgus"}, 2, "", "tamberlo-batch: unrecognized option '--bo\x1b[2Jgus'\n" + tryHelp}, false},
      {{{"-x"}, 2, "", "tamberlo-batch: invalid option -- 'x'\n" + tryHelp}, false},
      {{{"-j"}, 2, "", "tamberlo-batch: option requires an argument -- 'j'\n" + tryHelp}, false},
      {{{"-j0", "good.wav"}, 2, "", "tamberlo-batch: invalid number of jobs for -j: '0'\n" + tryHelp}, false},
      {{{"--jobs=many", "good.wav"}, 2, "", "tamberlo-batch: invalid number of jobs for --jobs: 'many'\n" + tryHelp}, false},
      {{{"--s", "good.wav"}, 2, "", "tamberlo-batch: option '--s' is ambiguous\n" + tryHelp}, false},
      {{{"--json=yes", "good.wav"}, 2, "", "tamberlo-batch: option '--json' doesn't allow an argument\n" + tryHelp}, false},
      {{{"-c", "good.wav", "good.wav"}, 2, "", "tamberlo-batch: --stdout takes exactly one file\n" + tryHelp}, false},
      {{{"-0", "good.wav"}, 2, "", "tamberlo-batch: --null needs --files-from\n" + tryHelp}, false},
      {{{"--files-from=missing.list"}, 2, "", "tamberlo-batch: missing.list: No such file or directory\n"}, false},
      {{{"-q", "--files-from=.", "good.wav"}, 1, "", "tamberlo-batch: .: the list could not be read to its end: Is a directory\n"}, true},
      {{{"-q", "--output-dir=fresh", "good.wav"}, 0, "", ""}, false},
      {{{"--output-dir=no/such", "good.wav"}, 2, "",
       "tamberlo-batch: no/such: the output directory could not be made: No such file or directory\n"}, true},
      {{{"--output-dir=good.wav", "good.wav"}, 2, "",
       "tamberlo-batch: good.wav: the output directory could not be made: Not a directory\n"}, true},
      {{{"-q", "good.wav"}, 0, "", ""}, false},
      {{{"-qj2", "good.wav", "missing.wav"}, 1, "", "tamberlo-batch: missing.wav: not found\n"}, false},
      {{{"-q", "--", "-k"}, 1, "", "tamberlo-batch: -k: not found\n"}, false},
      {{{"-q", "good.wav", "-k"}, 0, "", ""}, false},
  };
  for (const Row& row : rows) {
    const CommandLine& line = row.line;
    if (row.posix && toolIsWindows()) continue;
    TempDir dir;
    writeFile(dir / "good.wav", riff(fmtChunk() + chunk("data", "data")));
    ToolRun run = runBatch(line.args, in(dir.path()));
    std::string shown;
    for (const std::string& arg : line.args) shown += " " + arg;
    EXPECT_EQ(run.status, line.status) << shown;
    if (line.out.ends_with("...")) {
      EXPECT_TRUE(run.out.starts_with(line.out.substr(0, line.out.size() - 3))) << shown << "\n" << run.out;
    } else {
      EXPECT_EQ(run.out, line.out) << shown;
    }
    EXPECT_EQ(run.err, line.err) << shown;
  }
  // Every option, short and long, and the end of the options.
  ToolRun help = runBatch({"--help"});
  for (const char* option : {"  -j, --jobs=N", "      --files-from=LIST", "  -0, --null", "  -r, --recursive",
                             "  -k, --skip-existing", "      --output-dir=DIR", "      --sync", "  -c, --stdout",
                             "  -q, --quiet", "  -v, --verbose", "      --json", "  -h, --help", "  -V, --version",
                             "  --    "}) {
    EXPECT_NE(help.out.find(std::string("\n") + option), std::string::npos) << option;
  }
}

TEST_F(Batch, TakesNamesFromAListOrStandardInputWhateverBytesTheyHold) {
  SKIP_ON_WINDOWS("a Windows name holds no line feed and no control byte");
  TempDir dir;
  const std::string odd = "line\nbreak \x01\xff.wav";
  const std::string data = pattern(3000, 5);
  for (const std::string& name : {std::string("one.wav"), std::string("two words.wav"), odd}) {
    writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
  }
  writeFile(dir / "names0", std::string("one.wav\0two words.wav\0", 22) + odd + std::string(1, '\0'));
  writeFile(dir / "names", "one.wav\n\ntwo words.wav\n");

  ToolRun run = runBatch({"-q", "-0", "--files-from=names0"}, in(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir / (odd + ".stripped")), data);
  EXPECT_EQ(readFile(dir / "two words.wav.stripped"), data);

  ToolRun piped = runBatch({"-q", "--files-from", "-", "missing.wav"}, [&] {
    ToolOptions options = in(dir.path());
    options.stdinPath = dir / "names";
    return options;
  }());
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "tamberlo-batch: missing.wav: not found\n");
}

TEST_F(Batch, MirrorsTheInputsUnderTheOutputDirectoryAndNeverWritesOutsideIt) {
  SKIP_ON_WINDOWS("symbolic links and absolute POSIX names");
  TempDir dir;
  const std::string data = pattern(2000, 6);
  const std::string wav = riff(fmtChunk() + chunk("data", data));
  mkdir((dir / "in").c_str(), 0755);
  mkdir((dir / "in/sub").c_str(), 0755);
  mkdir((dir / "elsewhere").c_str(), 0755);
  mkdir((dir / "out").c_str(), 0755);
  writeFile(dir / "in/sub/a.wav", wav);
  writeFile(dir / "in/b.wav", wav);
  writeFile(dir / "elsewhere/c.wav", wav);
  // A link among the inputs is a name like any other; one inside the output
  // directory that leads out of it is never written through.
  ASSERT_EQ(symlink("../elsewhere", (dir / "in/link").c_str()), 0);
  mkdir((dir / "out/in").c_str(), 0755);
  ASSERT_EQ(symlink("../../elsewhere", (dir / "out/in/escape").c_str()), 0);
  mkdir((dir / "in/escape").c_str(), 0755);
  writeFile(dir / "in/escape/d.wav", wav);

  const std::string absolute = dir / "in/b.wav";
  ToolRun run = runBatch({"-q", "-j1", "--output-dir=out", "in/sub/a.wav", "./in/b.wav", absolute, "in/link/c.wav",
                          "in/../in/b.wav", "in/escape/d.wav"},
                         in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tamberlo-batch: in/../in/b.wav: a name with '..' has no place under the output directory\n"
            "tamberlo-batch: in/escape/d.wav: directory under the output directory could not be made: "
            "Not a directory\n");
  EXPECT_EQ(readFile(dir / "out/in/sub/a.wav.stripped"), data);
  EXPECT_EQ(readFile(dir / "out/in/b.wav.stripped"), data);
  // The same file again under its absolute name is one input, stripped once.
  EXPECT_FALSE(std::filesystem::exists(dir / ("out" + absolute + ".stripped")));
  EXPECT_EQ(readFile(dir / "out/in/link/c.wav.stripped"), data);
  struct stat info;
  EXPECT_EQ(lstat((dir / "out/in/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(entriesOf(dir / "elsewhere"), std::vector<std::string>{"c.wav"});
  EXPECT_EQ(entriesOf(dir / "in/sub"), std::vector<std::string>{"a.wav"});
}

// An absolute name and a relative one map to the same output: the second
// of two files is refused, and leaves the first one's output as it was,
// even when it would fail once it had replaced it.
TEST_F(Batch, NoTwoInputsShareOneOutput) {
  SKIP_ON_WINDOWS("absolute POSIX names");
  TempDir dir;
  const std::string first = pattern(50000, 6);
  const std::string absolute = dir / "x/a.wav";
  // From work/, the relative name of another file that maps where the
  // absolute one does.
  const std::string relative = absolute.substr(1);
  std::filesystem::create_directories(dir / "x");
  std::filesystem::create_directories(std::filesystem::path(dir / "work") / relative.substr(0, relative.rfind('/')));
  writeFile(absolute, riff(fmtChunk() + chunk("data", first)));
  writeFile(dir / ("work/" + relative), riff(fmtChunk() + chunk("data", pattern(90000, 7))));
  // The second file's copy would fail at the file size limit; the first fits.
  ToolRun run = runBatch({"-q", "-j1", "--output-dir=" + (dir / "out"), absolute, relative},
                         in(dir / "work").limitFileSize(60000));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: " + relative + ": another input of the batch has the same output\n");
  EXPECT_EQ(readFile(dir / ("out" + absolute + ".stripped")), first);
}

// A Windows name takes backslashes and a drive; ".." is refused there too.
TEST_F(Batch, MirrorsWindowsNamesUnderTheOutputDirectory) {
  if (!toolIsWindows()) GTEST_SKIP() << "a backslash is part of a POSIX name";
  TempDir dir;
  const std::string data = pattern(3000, 13);
  mkdir((dir / "sub").c_str(), 0755);
  writeFile(dir / "sub/a.wav", riff(fmtChunk() + chunk("data", data)));
  ToolRun run = runBatch({"-q", "--output-dir=out", "sub\\a.wav", "sub\\..\\sub\\a.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: sub\\..\\sub\\a.wav: a name with '..' has no place under the output directory\n");
  EXPECT_EQ(readFile(dir / "out/sub/a.wav.stripped"), data);
}

TEST_F(Batch, SkipsTheFilesWhoseOutputExistsSoThatARerunResumes) {
  TempDir dir;
  const std::string data = pattern(5000, 7);
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
  // Finished by an earlier run: the data's size, written after its input.
  const std::string finished(data.size(), 'e');
  writeFile(dir / "a.wav.stripped", finished);
  mkdir((dir / "c.wav.stripped").c_str(), 0755);  // no output: refused as tamberlo refuses it
  ToolRun run = runBatch({"-k", "-j1", "a.wav", "b.wav", "c.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readFile(dir / "a.wav.stripped"), finished);
  EXPECT_EQ(readFile(dir / "b.wav.stripped"), data);
  std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 2U) << run.err;
  // The system's own words for ERROR_ACCESS_DENIED: Windows says "Access is
  // denied", Wine "Access denied".
  const std::string refused = "tamberlo-batch: c.wav: stripped file could not be created: ";
  if (toolIsWindows()) {
    EXPECT_TRUE(lines[0] == refused + "Access is denied" || lines[0] == refused + "Access denied") << lines[0];
  } else {
    EXPECT_EQ(lines[0], refused + "Is a directory");
  }
  EXPECT_TRUE(lines[1].starts_with("tamberlo-batch: 1 stripped, 1 failed, 1 skipped, 5000 bytes in ")) << lines[1];

  ToolRun again = runBatch({"-k", "-q", "a.wav", "b.wav"}, in(dir.path()));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(readFile(dir / "a.wav.stripped"), finished);
}

TEST_F(Batch, GivesTheDataChunkOnStandardOutputOrNothingAtAll) {
  TempDir dir;
  const std::string data = pattern(100000, 9);
  writeFile(dir / "good.wav", riff(fmtChunk() + chunk("data", data) + chunk("LIST", "x")));
  writeFile(dir / "cut.wav", riff(fmtChunk() + chunk("data", data)).substr(0, 50000));
  ToolRun good = runBatch({"-c", "good.wav"}, in(dir.path()));
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_TRUE(good.out == data) << good.out.size();
  ToolRun cut = runBatch({"--stdout", "cut.wav"}, in(dir.path()));
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "tamberlo-batch: cut.wav: illegal chunk size\n" + sizesRepaired(1) + "\n");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"cut.wav", "good.wav"}));
}

TEST_F(Batch, FewerJobsUnderADescriptorLimitAndNoOutputLost) {
  SKIP_ON_WINDOWS("ulimit -n is a POSIX limit");
  if (toolHasRunner()) GTEST_SKIP() << "a runner in front of the program needs descriptors of its own";
  if (TAMBERLO_TOOL_SANITIZED) GTEST_SKIP() << sanitizerWantsDescriptors;
  const std::string data = pattern(40000, 10);
  for (long limit : {6L, 9L, 12L, 16L, 20L, 64L}) {
    TempDir dir;
    std::vector<std::string> args = {"-q", "-j16"};
    for (int i = 0; i < 24; ++i) {
      std::string name = std::string("f").append(std::to_string(i)).append(".wav");
      writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
      args.push_back(name);
    }
    ToolRun run = runBatch(args, in(dir.path()).limitDescriptors(limit));
    EXPECT_EQ(run.status, 0) << limit << "\n" << run.err;
    EXPECT_EQ(run.err, "") << limit;
    for (int i = 0; i < 24; ++i) EXPECT_EQ(readFile(dir / std::string("f").append(std::to_string(i)).append(".wav.stripped")), data);
    EXPECT_EQ(entriesOf(dir.path()).size(), 48U) << limit;
  }
  // One that leaves no room for a job is said once, before any file.
  TempDir dir;
  writeFile(dir / "a.wav", riff(fmtChunk() + chunk("data", data)));
  ToolRun run = runBatch({"a.wav", "b.wav"}, in(dir.path()).limitDescriptors(5));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tamberlo-batch: the descriptor limit of 5 leaves no room for a job; it needs 6 (ulimit -n)\n");
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"a.wav"});
}

// The descriptors the program is started with are not the jobs' to take:
// those a caller leaves open, as a shell's process substitution does, count
// against the limit as its own do.
TEST_F(Batch, LeavesTheDescriptorsItIsStartedWithOutOfTheJobsRoom) {
  SKIP_ON_WINDOWS("ulimit -n is a POSIX limit");
  if (toolHasRunner()) GTEST_SKIP() << "a runner in front of the program needs descriptors of its own";
  if (TAMBERLO_TOOL_SANITIZED) GTEST_SKIP() << sanitizerWantsDescriptors;
  const std::string data = pattern(300000, 13);
  const std::string program = batchCommand().back();
  // The shell's script, then the names after it, as "$@".
  const auto throughShell = [&](const std::string& script, const TempDir& dir) {
    ToolOptions options = in(dir.path());
    options.command = {"bash", "-c", script, program};
    return options;
  };
  // How many of f0.wav... have their whole output.
  const auto whole = [&](const TempDir& dir, int files) {
    int found = 0;
    for (int i = 0; i < files; ++i) {
      const std::string output = dir / ("f" + std::to_string(i) + ".wav.stripped");
      if (exists(output) && readFile(output) == data) ++found;
    }
    return found;
  };
  const std::string inherit = "for fd in $(seq 10 39); do eval \"exec $fd</dev/null\"; done; ulimit -n 40; ";
  for (bool withProc : {true, false}) {
    TempDir dir;
    std::vector<std::string> args = {"-j16"};
    for (int i = 0; i < 30; ++i) {
      args.push_back("f" + std::to_string(i) + ".wav");
      writeFile(dir / args.back(), riff(fmtChunk() + chunk("data", data)));
    }
    ToolOptions options = throughShell(inherit + "exec \"$0\" \"$@\"", dir);
    if (!withProc) options.withoutProc();
    ToolRun run = runTool(args, options);
    if (!withProc && run.status == 124) continue;  // no mount namespace to be had here
    const std::string what = withProc ? "with /proc" : "without /proc";
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find(" bytes in ")), "tamberlo-batch: 30 stripped, 0 failed, 0 skipped, 9000000")
        << what;
    EXPECT_EQ(whole(dir, 30), 30) << what;
    EXPECT_EQ(entriesOf(dir.path()).size(), 60U) << what;
  }
  // The Slurm recipe's form at the limit the manual gives for it, and one
  // below: the list from a process substitution, whose pipe is one more
  // descriptor.
  for (int limit : {8, 7}) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) writeFile(dir / ("f" + std::to_string(i) + ".wav"), riff(fmtChunk() + chunk("data", data)));
    ToolRun run = runTool({}, throughShell("ulimit -n " + std::to_string(limit) +
                                               "; exec \"$0\" -k -0 -j 4 --files-from=<(printf '%s\\0' f*.wav)",
                                           dir));
    if (limit == 8) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.substr(0, run.err.find(" bytes in ")), "tamberlo-batch: 8 stripped, 0 failed, 0 skipped, 2400000");
      EXPECT_EQ(whole(dir, 8), 8);
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "tamberlo-batch: the descriptor limit of 7 leaves no room for a job; it needs 8 (ulimit -n)\n");
      EXPECT_EQ(entriesOf(dir.path()).size(), 8U);
    }
  }
  // No room left beside them: said once, with what they take counted in.
  TempDir dir;
  writeFile(dir / "a.wav", riff(fmtChunk() + chunk("data", data)));
  ToolRun run = runTool({"a.wav"}, throughShell("for fd in $(seq 3 32); do eval \"exec $fd</dev/null\"; done; "
                                                "ulimit -n 34; exec \"$0\" \"$@\"", dir));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tamberlo-batch: the descriptor limit of 34 leaves no room for a job; it needs 36 (ulimit -n)\n");
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"a.wav"});
}

// --sync: the outputs tamberlo gives, each flushed to the disk before it
// is named; a flush that fails fails its file, which then leaves no output.
// Without --sync nothing is flushed, as tamberlo writes its file.
TEST_F(Batch, SyncsEachOutputWhenAsked) {
  for (bool unnamed : {true, false}) {
    if (!unnamed && toolIsWindows()) continue;
    TempDir dir;
    writeAll(dir, mixedFiles());
    std::vector<std::string> args = {"-q", "-j2", "--sync"};
    for (const std::string& name : namesOf(mixedFiles())) args.push_back(name);
    ToolOptions options = in(dir.path());
    if (!unnamed) options.withoutUnnamedFiles();
    ToolRun run = runBatch(args, options);
    EXPECT_EQ(run.status, 1) << unnamed;
    EXPECT_EQ(contentsOf(dir.path()), tamberloGives(mixedFiles())) << unnamed;
  }
  EXPECT_NE(runBatch({"--help"}).out.find("\n      --sync            flush each output to the disk before it is named,\n"),
            std::string::npos);

  SKIP_ON_WINDOWS("the system calls are refused through seccomp");
  const std::string data = pattern(50000, 14);
  for (bool synced : {true, false}) {
    TempDir failing;
    writeFile(failing / "a.wav", riff(fmtChunk() + chunk("data", data)));
    writeFile(failing / "b.wav", riff(fmtChunk() + chunk("data", data)));
    std::vector<std::string> words = {"-q", "-j1", "a.wav", "b.wav"};
    if (synced) words.push_back("--sync");
    ToolRun refused = runBatch(words, in(failing.path()).refusing(Refused::fsync, EIO));
    if (synced) {
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err, "tamberlo-batch: a.wav: stripped file could not be written: Input/output error\n"
                             "tamberlo-batch: b.wav: stripped file could not be written: Input/output error\n");
      EXPECT_EQ(entriesOf(failing.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
    } else {
      EXPECT_EQ(refused.status, 0) << refused.err;
      EXPECT_EQ(readFile(failing / "a.wav.stripped"), data);
      EXPECT_EQ(readFile(failing / "b.wav.stripped"), data);
    }
  }
  // A directory that may be written and searched but not read cannot be
  // flushed: the name given is taken back.
  for (bool synced : {true, false}) {
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    ASSERT_EQ(mkdir((dir / "wx").c_str(), 0777), 0);
    writeFile(dir / "wx/a.wav", riff(fmtChunk() + chunk("data", data)));
    chmod((dir / "wx/a.wav").c_str(), 0644);
    chmod((dir / "wx").c_str(), 0333);
    std::vector<std::string> words = {"-q", "wx/a.wav"};
    if (synced) words.push_back("--sync");
    ToolRun run = runBatch(words, in(dir.path()).withoutPrivileges());
    chmod((dir / "wx").c_str(), 0755);
    if (synced) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "tamberlo-batch: wx/a.wav: stripped file could not be written: Permission denied\n");
      EXPECT_EQ(entriesOf(dir / "wx"), std::vector<std::string>{"a.wav"});
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(readFile(dir / "wx/a.wav.stripped"), data);
    }
  }
}

// --json: one object a line for each file, in the order the files are done
// (-j1: the order of the names), with the format chunk's fields.
TEST_F(Batch, WritesAJsonLineForEachFile) {
  SKIP_ON_WINDOWS("a name that is not UTF-8 reaches a Windows program through its code page");
  TempDir dir;
  std::string extensible = le16(0xFFFE) + le16(6) + le32(48000) + le32(48000 * 18) + le16(18) + le16(24) + le16(22) +
                           le16(24) + le32(0x3F);
  extensible += le32(3) + le16(0) + le16(0x10) + std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
  writeFile(dir / "pcm.wav", riff(fmtChunk() + chunk("data", "abcd")));
  writeFile(dir / "float6.wav", riff(chunk("fmt ", extensible) + chunk("LIST", "xyz") + chunk("data", pattern(36, 2))));
  writeFile(dir / "no-format.wav", riff(chunk("data", "12")));
  writeFile(dir / "short-format.wav", riff(chunk("fmt ", "1234") + chunk("data", "12")));
  writeFile(dir / "cut.wav", riff(fmtChunk() + chunk("data", "12345678")).substr(0, 50));
  writeFile(dir / "done.wav", riff(fmtChunk() + chunk("data", "ab")));
  writeFile(dir / "done.wav.stripped", "ab");
  writeFile(dir / "caf\xe9.wav", riff(fmtChunk() + chunk("data", "ab")));
  ToolRun run = runBatch({"-q", "-k", "-j1", "--json", "pcm.wav", "float6.wav", "no-format.wav", "short-format.wav",
                          "cut.wav", "done.wav", "caf\xe9.wav", "gone.wav"},
                         in(dir.path()));
  EXPECT_EQ(run.status, 1);
  const std::string none = ",\"format\":null,\"notes\":[]}\n";
  EXPECT_EQ(run.out,
            "{\"schema\":2,\"name\":\"pcm.wav\",\"output\":\"pcm.wav.stripped\",\"outcome\":\"stripped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":44,\"data_size\":4,\"format\":" + oneFrame + ",\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"float6.wav\",\"output\":\"float6.wav.stripped\",\"outcome\":\"stripped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":80,\"data_size\":36,\"format\":{\"format_tag\":65534,\"channels\":6,"
            "\"sample_rate\":48000,\"bits_per_sample\":24,\"block_align\":18,"
            "\"sub_format\":\"00000003-0000-0010-8000-00aa00389b71\",\"byte_rate\":864000,\"valid_bits\":24,"
            "\"channel_mask\":63,\"container_bits\":24,\"ffmpeg_format\":null,\"aplay_format\":null,"
            "\"raw_reason\":\"no_raw_format\",\"fact_samples\":null,\"frames\":2,\"duration\":0.000041667,"
            "\"length_reason\":null},\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"no-format.wav\",\"output\":\"no-format.wav.stripped\",\"outcome\":\"stripped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":20,\"data_size\":2,\"format\":null,\"notes\":[\"no_format_chunk\"]}\n"
            "{\"schema\":2,\"name\":\"short-format.wav\",\"output\":\"short-format.wav.stripped\",\"outcome\":\"stripped\","
            "\"refusal\":null,\"error\":null,\"data_offset\":32,\"data_size\":2,\"format\":null,"
            "\"notes\":[\"format_too_short\"]}\n"
            "{\"schema\":2,\"name\":\"cut.wav\",\"output\":\"cut.wav.stripped\",\"outcome\":\"failed\",\"refusal\":\"illegal chunk size\","
            "\"error\":null,\"data_offset\":null,\"data_size\":null" + none +
            // Left alone, with its data and its format all the same.
            "{\"schema\":2,\"name\":\"done.wav\",\"output\":\"done.wav.stripped\",\"outcome\":\"skipped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":44,\"data_size\":2,\"format\":" + cdFormat("0", "0") +
            ",\"notes\":[\"partial_frame\"]}\n" +
            "{\"schema\":2,\"name\":\"caf\xef\xbf\xbd.wav\",\"name_base64\":\"Y2Fm6S53YXY=\",\"output\":\"caf\xef\xbf\xbd.wav.stripped\","
            "\"output_base64\":\"Y2Fm6S53YXYuc3RyaXBwZWQ=\",\"outcome\":\"stripped\",\"refusal\":null,\"error\":null,"
            "\"data_offset\":44,\"data_size\":2,\"format\":" + cdFormat("0", "0") + ",\"notes\":[\"partial_frame\"]}\n"
            "{\"schema\":2,\"name\":\"gone.wav\",\"output\":\"gone.wav.stripped\",\"outcome\":\"failed\",\"refusal\":\"not found\","
            "\"error\":null,\"data_offset\":null,\"data_size\":null" + none);
  EXPECT_EQ(run.err, "tamberlo-batch: cut.wav: illegal chunk size\n"
                     "tamberlo-batch: gone.wav: not found\n");
  // Every line is JSON to a JSON reader, and the name comes back whole.
  writeFile(dir / "lines", run.out);
  ToolOptions reading = in(dir.path());
  reading.command = {"jq", "-j", "select(.name_base64) | .name_base64"};
  reading.stdinPath = dir / "lines";
  ToolRun parsed = runTool({}, reading);
  if (parsed.status == 127) GTEST_SKIP() << "jq is not installed";
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "Y2Fm6S53YXY=");
}

// The format wherever the walk reached it, with a note for each layout
// that stands oddly: the first format chunk is the format, before the data
// chunk or after it; a refused file keeps what its walk read, and a file
// skipped as the same input twice has its format too.
TEST_F(Batch, TellsTheFormatWhereverItStandsAndNotesWhatIsOdd) {
  TempDir dir;
  const std::string mono8 = le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8);
  const std::string mono16 = le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  const std::string waveformat = mono16.substr(0, 14);
  const std::string cutExtensible = le16(0xFFFE) + mono16.substr(2) + le16(22) + le16(16);
  const std::string data = pattern(8, 3);
  const struct {
    const char* name;
    std::string wave;
    std::string format;  // the format object's fields up to "sub_format"
    std::string notes;
  } cases[] = {
      {"two.wav", riff(fmtChunk() + chunk("fmt ", mono8) + chunk("data", data)),
       "1,\"channels\":2,\"sample_rate\":44100,\"bits_per_sample\":16,\"block_align\":4", "\"two_format_chunks\""},
      {"after.wav", riff(chunk("data", data) + chunk("LIST", "abc") + chunk("fmt ", mono16)),
       "1,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":16,\"block_align\":2", "\"format_after_data\""},
      {"both-sides.wav", riff(chunk("fmt ", mono16) + chunk("data", data) + chunk("fmt ", mono8)),
       "1,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":16,\"block_align\":2", "\"two_format_chunks\""},
      {"waveformat.wav", riff(chunk("fmt ", waveformat) + chunk("data", data)),
       "1,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":null,\"block_align\":2", "\"short_waveformat\""},
      {"14-then-16.wav", riff(chunk("fmt ", waveformat) + chunk("fmt ", mono8) + chunk("data", data)),
       "1,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":null,\"block_align\":2",
       "\"two_format_chunks\",\"short_waveformat\""},
      {"cut-extensible.wav", riff(chunk("fmt ", cutExtensible) + chunk("data", data)),
       "65534,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":16,\"block_align\":2", "\"short_extensible\""},
  };
  std::vector<std::string> args = {"-q", "-j1", "--json"};
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.wave);
    args.push_back(c.name);
  }
  ToolRun run = runBatch(args, in(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> got = linesOf(run.out);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& c = cases[i];
    const std::string start = "{\"schema\":2,\"name\":\"" + std::string(c.name) + "\",\"output\":\"" + c.name +
                              ".stripped\",\"outcome\":\"stripped\",\"refusal\":null,\"error\":null,\"data_offset\":" +
                              std::to_string(c.wave.find(data)) + ",\"data_size\":8,\"format\":{\"format_tag\":" +
                              c.format + ",";
    EXPECT_EQ(got[i].substr(0, start.size()), start) << got[i];
    EXPECT_TRUE(got[i].ends_with(",\"notes\":[" + c.notes + "]}")) << got[i];
    EXPECT_EQ(readFile(dir / (std::string(c.name) + ".stripped")), data) << c.name;
  }
  // The WAVEFORMAT's container is its block align's; the cut extensible
  // form has no sub-format to name.
  EXPECT_NE(got[3].find("\"container_bits\":16,\"ffmpeg_format\":\"s16le\",\"aplay_format\":\"S16_LE\""),
            std::string::npos);
  EXPECT_NE(got[5].find("\"container_bits\":null,\"ffmpeg_format\":null,\"aplay_format\":null,"
                        "\"raw_reason\":\"short_extensible\""),
            std::string::npos);

  // A file skipped as the same input twice has the format that lies behind
  // its data as well: it is read before any verdict on the file.
  ToolRun twice = runBatch({"-q", "-j1", "--json", "after.wav", "after.wav"}, in(dir.path()));
  std::vector<std::string> twiceLines = linesOf(twice.out);
  ASSERT_EQ(twiceLines.size(), 2U) << twice.out;
  EXPECT_NE(twiceLines[1].find("\"outcome\":\"skipped\""), std::string::npos) << twiceLines[1];
  EXPECT_EQ(twiceLines[1].substr(twiceLines[1].find("\"format\":")), got[1].substr(got[1].find("\"format\":")));

  // Refused on the way to the data chunk, or with it met: the format and
  // the fact chunk the walk read stay. The same input twice is skipped the
  // second time, with its format.
  const std::string fact = chunk("fact", le32(4));
  writeFile(dir / "no-data.wav", riff(chunk("fmt ", mono8) + fact + chunk("LIST", "ab")));
  writeFile(dir / "bad-size.wav", riff(chunk("fmt ", mono8) + fact) + header("LIST", 100));
  writeFile(dir / "a.wav", riff(chunk("fmt ", mono8) + fact + chunk("data", "abcd")));
  ToolRun refused = runBatch({"-q", "-j1", "--json", "no-data.wav", "bad-size.wav", "a.wav", "a.wav"}, in(dir.path()));
  EXPECT_EQ(refused.status, 1);
  const std::string mono8Format =
      "{\"format_tag\":1,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":8,\"block_align\":1,"
      "\"sub_format\":null,\"byte_rate\":8000,\"valid_bits\":null,\"channel_mask\":null,\"container_bits\":8,"
      "\"ffmpeg_format\":\"u8\",\"aplay_format\":\"U8\",\"raw_reason\":null,\"fact_samples\":4,";
  const std::string unmet = mono8Format + "\"frames\":null,\"duration\":null,\"length_reason\":\"no_data_chunk\"}";
  const std::string met = mono8Format + "\"frames\":4,\"duration\":0.0005,\"length_reason\":null}";
  EXPECT_EQ(refused.out,
            "{\"schema\":2,\"name\":\"no-data.wav\",\"output\":\"no-data.wav.stripped\",\"outcome\":\"failed\","
            "\"refusal\":\"data chunk not found\",\"error\":null,\"data_offset\":null,\"data_size\":null,\"format\":" +
                unmet + ",\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"bad-size.wav\",\"output\":\"bad-size.wav.stripped\",\"outcome\":\"failed\","
            "\"refusal\":\"illegal chunk size\",\"error\":null,\"data_offset\":null,\"data_size\":null,\"format\":" +
                unmet + ",\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"a.wav\",\"output\":\"a.wav.stripped\",\"outcome\":\"stripped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":56,\"data_size\":4,\"format\":" + met + ",\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"a.wav\",\"output\":\"a.wav.stripped\",\"outcome\":\"skipped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":56,\"data_size\":4,\"format\":" + met + ",\"notes\":[]}\n");
}

// The tree under --output-dir is made for the files stripped only: a
// broken input, or a missing one, leaves no empty directory behind.
TEST_F(Batch, LeavesNoDirectoryUnderTheOutputDirectoryForAFileThatFailed) {
  SKIP_ON_WINDOWS("the names are POSIX's");
  TempDir dir;
  const std::string data = pattern(3000, 14);
  for (const char* sub : {"in", "in/good", "in/cut", "in/text"}) mkdir((dir / sub).c_str(), 0755);
  writeFile(dir / "in/good/a.wav", riff(fmtChunk() + chunk("data", data)));
  writeFile(dir / "in/cut/b.wav", riff(fmtChunk() + chunk("data", data)).substr(0, 1000));
  writeFile(dir / "in/text/c.wav", "text");
  ToolRun run = runBatch({"-q", "-j1", "--output-dir=out", "in/cut/b.wav", "in/text/c.wav", "in/gone/d.wav",
                          "in/good/a.wav"},
                         in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: in/cut/b.wav: illegal chunk size\n"
                     "tamberlo-batch: in/text/c.wav: RIFF header not found\n"
                     "tamberlo-batch: in/gone/d.wav: not found\n");
  EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"in"});
  EXPECT_EQ(entriesOf(dir / "out/in"), std::vector<std::string>{"good"});
  EXPECT_EQ(readFile(dir / "out/in/good/a.wav.stripped"), data);

  ToolRun broken = runBatch({"-q", "--output-dir=only", "in/cut/b.wav"}, in(dir.path()));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(entriesOf(dir / "only"), std::vector<std::string>{});
}

// With standard error closed, the descriptor 2 that the next open would
// be given is held at start-up: no failure line or summary ever lands in an
// output, whichever job opens what.
TEST_F(Batch, WritesNoLineIntoAnOutputWithStandardErrorClosed) {
  SKIP_ON_WINDOWS("closed POSIX descriptors");
  TempDir dir;
  std::vector<std::string> args = {"-j4"};
  std::map<std::string, std::string> expected;
  // Many short failures beside each long copy, so that the descriptors
  // of the jobs are taken and given back in every order.
  writeFile(dir / "bad.wav", "not a wave file");
  for (int i = 0; i < 30; ++i) {
    const std::string good = "good" + std::to_string(i) + ".wav";
    const std::string data = pattern(300000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(i));
    writeFile(dir / good, riff(fmtChunk() + chunk("data", data)));
    expected[good + ".stripped"] = data;
    for (int j = 0; j < 6; ++j) args.push_back("bad.wav");
    args.push_back(good);
  }
  // Which job gets which descriptor is the scheduler's to say: a few runs
  // give the jobs a few orders to meet in.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ToolRun run = runBatch(args, in(dir.path()).closing({2}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    for (const auto& [name, data] : expected) ASSERT_TRUE(readFile(dir / name) == data) << name << ", run " << attempt;
    EXPECT_EQ(entriesOf(dir.path()).size(), 61U);
  }
}

// A reader of the JSON lines that goes away (head -c1) fails the writes to
// standard output and nothing else: no death by SIGPIPE, every output
// written, the status the files give.
TEST_F(Batch, GoesOnWhenTheReaderOfItsJsonLinesHasGone) {
  SKIP_ON_WINDOWS("POSIX signals");
  TempDir dir;
  const std::string data = pattern(10000, 15);
  std::vector<std::string> good = {"-q", "--json", "-j2"};
  for (int i = 0; i < 6; ++i) {
    writeFile(dir / ("f" + std::to_string(i) + ".wav"), riff(fmtChunk() + chunk("data", data)));
    good.push_back("f" + std::to_string(i) + ".wav");
  }
  writeFile(dir / "text.wav", "not a wave file");
  std::vector<std::string> mixed = good;
  mixed.push_back("text.wav");
  for (const auto& [args, status] : {std::pair{good, 0}, std::pair{mixed, 1}}) {
    ToolRun run = runBatch(args, in(dir.path()).withReaderGone());
    EXPECT_EQ(run.signal, 0) << args.size();
    EXPECT_EQ(run.status, status) << args.size();
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(readFile(dir / ("f" + std::to_string(i) + ".wav.stripped")) == data) << i;
    }
  }
}

// -c: a file that shrinks while it streams ends the copy with the bytes
// read so far and status 1, never with bytes it did not read.
TEST_F(Batch, EndsTheStreamOfAFileThatShrinksWithStatusOne) {
  SKIP_ON_WINDOWS("the tool is held up by a full POSIX pipe, which Wine buffers");
  TempDir dir;
  const std::string data = pattern(300000, 16);
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", data)));
  ToolRun run = runBatch({"-c", "song.wav"}, in(dir.path()).whileHeldUp([&] {
    ASSERT_EQ(truncate((dir / "song.wav").c_str(), 1000), 0);
  }));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: song.wav: data chunk could not be read "
                     "(the file shrank or failed while it was read)\n");
  EXPECT_GT(run.out.size(), 0U);
  EXPECT_LT(run.out.size(), data.size());
  EXPECT_TRUE(data.compare(0, run.out.size(), run.out) == 0) << "bytes the file never held";
}

// Each refusal in words of its own: an empty name is no file, whatever the
// options; a name with no file name in it has nothing to map under the
// output directory; the input at the output name, by a link or a second
// name, is left as it is and said to be the input.
TEST_F(Batch, SaysWhatHappenedInWordsOfItsOwn) {
  SKIP_ON_WINDOWS("symbolic links and POSIX names");
  TempDir dir;
  const std::string wav = riff(fmtChunk() + chunk("data", "abcd"));
  writeFile(dir / "linked.wav", wav);
  writeFile(dir / "hard.wav", wav);
  ASSERT_EQ(symlink("linked.wav", (dir / "linked.wav.stripped").c_str()), 0);
  ASSERT_EQ(link((dir / "hard.wav").c_str(), (dir / "hard.wav.stripped").c_str()), 0);

  ToolRun run = runBatch({"-q", "-j1", "", "linked.wav", "hard.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tamberlo-batch: : not found\n"
            "tamberlo-batch: linked.wav: the output name leads to the input\n"
            "tamberlo-batch: hard.wav: the output name leads to the input\n");
  EXPECT_EQ(readFile(dir / "linked.wav"), wav);
  EXPECT_EQ(readFile(dir / "hard.wav"), wav);
  EXPECT_EQ(entriesOf(dir.path()),
            (std::vector<std::string>{"hard.wav", "hard.wav.stripped", "linked.wav", "linked.wav.stripped"}));

  ToolRun mapped = runBatch({"-q", "-j1", "--output-dir=out", "", ".", "/", "./", "in/../hard.wav"}, in(dir.path()));
  EXPECT_EQ(mapped.status, 1);
  EXPECT_EQ(mapped.err,
            "tamberlo-batch: : not found\n"
            "tamberlo-batch: .: no file name to map under the output directory\n"
            "tamberlo-batch: /: no file name to map under the output directory\n"
            "tamberlo-batch: ./: no file name to map under the output directory\n"
            "tamberlo-batch: in/../hard.wav: a name with '..' has no place under the output directory\n");
  EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{});

  ToolRun json = runBatch({"-q", "-j1", "--json", "--output-dir=out", "", "./", "linked.wav"}, in(dir.path()));
  const std::string failed = "\"outcome\":\"failed\",\"refusal\":";
  const std::string rest = ",\"error\":null,\"data_offset\":null,\"data_size\":null,\"format\":null,\"notes\":[]}\n";
  EXPECT_EQ(json.out, "{\"schema\":2,\"name\":\"\",\"output\":null," + failed + "\"not found\"" + rest +
                          "{\"schema\":2,\"name\":\"./\",\"output\":null," + failed +
                          "\"no file name to map under the output directory\"" + rest +
                          "{\"schema\":2,\"name\":\"linked.wav\",\"output\":\"out/linked.wav.stripped\",\"outcome\":\"stripped\","
                          "\"refusal\":null,\"error\":null,\"data_offset\":44,\"data_size\":4,\"format\":" + oneFrame +
                          ",\"notes\":[]}\n");

  // A file refused once the walk met its data has its format all the same.
  ToolRun linkedJson = runBatch({"-q", "--json", "linked.wav"}, in(dir.path()));
  EXPECT_EQ(linkedJson.out, "{\"schema\":2,\"name\":\"linked.wav\",\"output\":\"linked.wav.stripped\",\"outcome\":\"failed\","
                            "\"refusal\":\"the output name leads to the input\",\"error\":null,\"data_offset\":44,"
                            "\"data_size\":4,\"format\":" + oneFrame + ",\"notes\":[]}\n");

  ToolRun stream = runBatch({"-c", ""}, in(dir.path()));
  EXPECT_EQ(stream.status, 1);
  EXPECT_EQ(stream.out, "");
  EXPECT_EQ(stream.err, "tamberlo-batch: : not found\n");
}

// A second run over the same files meets the first one's outputs: they are
// left alone, said once in a notice of their own before the summary,
// counted nowhere else, given no JSON line, and the status stays.
TEST_F(Batch, LeavesItsOwnOutputsAloneWithOneNotice) {
  TempDir dir;
  const std::string data = pattern(3000, 21);
  for (const char* name : {"a.wav", "b.wav"}) writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
  ToolRun first = runBatch({"-q", "a.wav", "b.wav"}, in(dir.path()));
  ASSERT_EQ(first.status, 0) << first.err;
  writeFile(dir / "list", "b.wav.stripped\nb.wav\n");

  ToolRun again = runBatch({"-j1", "a.wav", "a.wav.stripped", "b.wav.stripped", "--files-from=list"}, in(dir.path()));
  EXPECT_EQ(again.status, 0) << again.err;
  std::vector<std::string> lines = linesOf(again.err);
  ASSERT_EQ(lines.size(), 2U) << again.err;
  EXPECT_EQ(lines[0], "tamberlo-batch: 3 names that end in .stripped left alone: outputs are not taken as inputs");
  EXPECT_TRUE(lines[1].starts_with("tamberlo-batch: 2 stripped, 0 failed, 0 skipped, 6000 bytes in ")) << lines[1];
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.wav", "a.wav.stripped", "b.wav", "b.wav.stripped", "list"}));
  EXPECT_EQ(readFile(dir / "b.wav.stripped"), data);

  ToolRun one = runBatch({"a.wav.stripped"}, in(dir.path()));
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(one.err.starts_with("tamberlo-batch: 1 name that ends in .stripped left alone: outputs are not taken as "
                                  "inputs\ntamberlo-batch: 0 stripped, 0 failed, 0 skipped, 0 bytes in "))
      << one.err;
  ToolRun json = runBatch({"-q", "--json", "a.wav.stripped", "missing.wav"}, in(dir.path()));
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "tamberlo-batch: missing.wav: not found\n");
  EXPECT_EQ(linesOf(json.out).size(), 1U) << json.out;
  EXPECT_TRUE(json.out.starts_with("{\"schema\":2,\"name\":\"missing.wav\",")) << json.out;
}

// -v: a line for each file done, in the words of what happened to it.
TEST_F(Batch, SaysWhatHappenedToEachFileWhenVerbose) {
  TempDir dir;
  writeFile(dir / "a.wav", riff(fmtChunk() + chunk("data", pattern(1234, 22))));
  writeFile(dir / "done.wav", riff(fmtChunk() + chunk("data", "abcd")));
  writeFile(dir / "done.wav.stripped", "abcd");
  ToolRun run = runBatch({"-vkj1", "a.wav", "missing.wav", "done.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 4U) << run.err;
  EXPECT_EQ(lines[0], "tamberlo-batch: a.wav: stripped, 1234 bytes to a.wav.stripped");
  EXPECT_EQ(lines[1], "tamberlo-batch: missing.wav: not found");
  EXPECT_EQ(lines[2], "tamberlo-batch: done.wav: skipped, done.wav.stripped left as it is");
  EXPECT_TRUE(lines[3].starts_with("tamberlo-batch: 1 stripped, 1 failed, 1 skipped, 1234 bytes in ")) << lines[3];
  // With -q the files' lines stay, and the summary goes.
  ToolRun quiet = runBatch({"--verbose", "-q", "--out=o", "a.wav"}, in(dir.path()));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "tamberlo-batch: a.wav: stripped, 1234 bytes to o/a.wav.stripped\n");
  ToolRun stream = runBatch({"-cv", "a.wav"}, in(dir.path()));
  EXPECT_EQ(stream.status, 0);
  EXPECT_EQ(stream.err, "tamberlo-batch: a.wav: stripped, 1234 bytes to standard output\n");
}

// On a terminal, the lines of -v show names as the failure lines do.
TEST_F(Batch, NoByteOfANameActsOnATerminalInAVerboseLine) {
  SKIP_ON_WINDOWS("a pseudo-terminal is no Windows console");
  if (!terminalMissing().empty()) GTEST_SKIP() << terminalMissing();
  TempDir dir;
  const std::string hostile = "\x1b]0;x\x07\xc2\x9b" "2J.wav";
  writeFile(dir / hostile, riff(fmtChunk() + chunk("data", "abcd")));
  PseudoTerminalRun run;
  run.command = batchCommand();
  int status = -1;
  const std::string out = runOnPseudoTerminal({"-qv", hostile}, dir.path(), run, status);
  EXPECT_EQ(status, 0) << out;
  // C2 9B is CSI to some terminals: a glyph for each byte.
  const std::string shown = "\xe2\x90\x9b]0;x\xe2\x90\x87\xef\xbf\xbd\xef\xbf\xbd" "2J.wav";
  EXPECT_EQ(out, "tamberlo-batch: " + shown + ": stripped, 4 bytes to " + shown + ".stripped\r\n");
}

// -r: the WAVE files of a tree, by the walk's rule, in the byte order of
// their names whatever the directory's own, under --output-dir and with -k
// as any name; a name that is no directory is a file as without -r.
TEST_F(Batch, WalksDirectoriesForTheirWaveFilesWhenRecursive) {
  SKIP_ON_WINDOWS("symbolic links and FIFOs are POSIX matters");
  TempDir dir;
  const std::string wav = riff(fmtChunk() + chunk("data", "abcd"));
  for (const char* sub : {"music", "music/sub", "music/.git", "music/zz.wav"}) ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  // Made in an order that is not the names'.
  for (const char* name : {"music/sub/c.wave", "music/b.WAV", "music/a.wav", "music/.hidden.wav", "music/notes.txt",
                           "music/a.wav.stripped", "music/.git/d.wav", "music/zz.wav/e.wav", "music/A.Wave", "top.wav"}) {
    writeFile(dir / name, wav);
  }
  ASSERT_EQ(symlink("../a.wav", (dir / "music/sub/link.wav").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "music/y-linked").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "music/fifo.wav").c_str(), 0644), 0);

  const std::vector<std::string> walked = {"music/A.Wave", "music/a.wav", "music/b.WAV", "music/sub/c.wave",
                                           "music/zz.wav/e.wav"};
  ToolRun run = runBatch({"-rvj1", "--output-dir=out", "music/", "top.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), walked.size() + 2) << run.err;
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(lines[i], "tamberlo-batch: " + walked[i] + ": stripped, 4 bytes to out/" + walked[i] + ".stripped");
  }
  EXPECT_EQ(lines[walked.size()], "tamberlo-batch: top.wav: stripped, 4 bytes to out/top.wav.stripped");
  EXPECT_EQ(entriesOf(dir / "out/music"),
            (std::vector<std::string>{"A.Wave.stripped", "a.wav.stripped", "b.WAV.stripped", "sub", "zz.wav"}));
  EXPECT_EQ(entriesOf(dir / "out/music/sub"), std::vector<std::string>{"c.wave.stripped"});

  // The same tree beside its inputs, from a list, and resumed: each file
  // once, skipped as its output is there; the outputs of the first pass are
  // no inputs of the second.
  writeFile(dir / "list", "music\n");
  ToolRun beside = runBatch({"-rq", "--files-from=list"}, in(dir.path()));
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(readFile(dir / "music/sub/c.wave.stripped"), "abcd");
  ToolRun resumed = runBatch({"-rkv", "-j1", "music"}, in(dir.path()));
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  lines = linesOf(resumed.err);
  ASSERT_EQ(lines.size(), walked.size() + 1) << resumed.err;
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(lines[i], "tamberlo-batch: " + walked[i] + ": skipped, " + walked[i] + ".stripped left as it is");
  }
  // Without -r, a directory is a name like any other.
  ToolRun flat = runBatch({"-q", "music"}, in(dir.path()));
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.err, "tamberlo-batch: music: RIFF header not found: Is a directory\n");
}

// A directory of the walk that cannot be read is one failure line, and the
// status 1; the rest of the walk goes on.
TEST_F(Batch, NamesEachDirectoryOfTheWalkThatCannotBeRead) {
  SKIP_ON_WINDOWS("POSIX permissions");
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  for (const char* sub : {"tree", "tree/a-locked", "tree/b"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0777), 0);
    chmod((dir / sub).c_str(), 0777);
  }
  writeFile(dir / "tree/a-locked/x.wav", riff(chunk("data", "ab")));
  writeFile(dir / "tree/b/y.wav", riff(chunk("data", "ab")));
  chmod((dir / "tree/a-locked").c_str(), 0);
  // Root reads a directory of mode 0 all the same.
  ToolRun run = runBatch({"-rqj1", "--json", "tree"}, in(dir.path()).withoutPrivileges());
  chmod((dir / "tree/a-locked").c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: tree/a-locked: directory could not be read: Permission denied\n");
  EXPECT_TRUE(run.out.starts_with("{\"schema\":2,\"name\":\"tree/a-locked\",\"output\":null,\"outcome\":\"failed\","
                                  "\"refusal\":\"directory could not be read\",\"error\":\"Permission denied\","))
      << run.out;
  EXPECT_EQ(readFile(dir / "tree/b/y.wav.stripped"), "ab");
}

// -c -: the WAVE file on standard input, read forward as a pipe gives it.
// Its sizes are tested as the bytes come: a stream that ends within the
// buffer the walk reads first is refused as the file would be; a longer one
// that ends inside the data has had the data read so far written.
TEST_F(Batch, StripsAWaveFileFromStandardInput) {
  SKIP_ON_WINDOWS("a POSIX pipe from sh");
  TempDir dir;
  const std::string data = pattern(100000, 23);
  const struct {
    std::string name;
    std::string bytes;
    int status;
    std::string out;  // "prefix": a part of data from its start
    std::string err;
  } cases[] = {
      {"whole", riff(fmtChunk() + chunk("LIST", pattern(20001, 24)) + chunk("data", data) + chunk("LIST", "x")), 0, data,
       ""},
      {"short", riff(fmtChunk() + chunk("data", data)).substr(0, 3000), 1, "",
       "tamberlo-batch: -: illegal chunk size\n" + sizesRepaired(1) + "\n"},
      {"cut in its data", riff(fmtChunk() + chunk("data", data)).substr(0, 60000), 1, "prefix",
       "tamberlo-batch: -: data chunk could not be read (the file shrank or failed while it was read)\n"},
      {"a chunk past its end", riff(fmtChunk() + chunk("LIST", pattern(50000, 25))).substr(0, 30000), 1, "",
       "tamberlo-batch: -: illegal chunk size\n" + sizesRepaired(1) + "\n"},
      {"no data", riff(fmtChunk() + chunk("LIST", pattern(50000, 25))), 1, "",
       "tamberlo-batch: -: data chunk not found (the file ends before a chunk named 'data')\n"},
      {"streamed", riff(fmtChunk() + header("data", 0) + pattern(20000, 26), 36), 1, "",
       "tamberlo-batch: -: illegal chunk size\n" + sizesRepaired(1) + "\n"},
      {"text", "just some text\n", 1, "", "tamberlo-batch: -: RIFF header not found\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "in.wav", c.bytes);
    ToolOptions options = in(dir.path());
    options.command = {"sh", "-c", "cat in.wav | exec \"$@\"", "sh"};
    for (const std::string& word : batchCommand()) options.command.push_back(word);
    ToolRun run = runTool({"-c", "-"}, options);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    if (c.out == "prefix") {
      EXPECT_GT(run.out.size(), 0U) << c.name;
      EXPECT_LT(run.out.size(), data.size()) << c.name;
      EXPECT_TRUE(data.compare(0, run.out.size(), run.out) == 0) << c.name << ": bytes the stream never held";
    } else {
      EXPECT_TRUE(run.out == c.out) << c.name << ": " << run.out.size() << " bytes";
    }
  }
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"in.wav"});
}

// -c writes no file: a reader that has gone fails standard output.
TEST_F(Batch, SaysThatStandardOutputFailedWhenTheReaderOfTheStreamHasGone) {
  SKIP_ON_WINDOWS("POSIX signals and pipes");
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", pattern(100000, 17))));
  ToolRun run = runBatch({"-c", "song.wav"}, in(dir.path()).withReaderGone());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tamberlo-batch: song.wav: standard output could not be written: Broken pipe\n");
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"song.wav"});
}

// C1 controls (CSI and OSC as single code points) and the bidirectional
// controls are JSON escapes, and a JSON reader gets every byte of the name
// back from them.
TEST_F(Batch, EscapesInItsJsonWhatWouldActOnATerminal) {
  SKIP_ON_WINDOWS("a name that is not in the code page reaches a Windows program as ?");
  TempDir dir;
  const std::string name = "t\xc2\x9b" "31m\xc2\x9d" "0;x\a\xe2\x80\xae caf\xc3\xa9.wav";
  writeFile(dir / name, riff(chunk("data", "ab")));
  ToolRun run = runBatch({"-q", "--json", name}, in(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string shown = "t\\u009b31m\\u009d0;x\\u0007\\u202e caf\xc3\xa9.wav";
  EXPECT_EQ(run.out, "{\"schema\":2,\"name\":\"" + shown + "\",\"output\":\"" + shown + ".stripped\",\"outcome\":\"stripped\","
                     "\"refusal\":null,\"error\":null,\"data_offset\":20,\"data_size\":2,\"format\":null,"
                     "\"notes\":[\"no_format_chunk\"]}\n");
  writeFile(dir / "lines", run.out);
  ToolOptions reading = in(dir.path());
  reading.command = {"jq", "-j", ".name"};
  reading.stdinPath = dir / "lines";
  ToolRun parsed = runTool({}, reading);
  if (parsed.status == 127) GTEST_SKIP() << "jq is not installed";
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_TRUE(parsed.out == name) << parsed.out;
}

// On a terminal, no byte of an argument acts either: not in a usage error
// that quotes it, nor in the line of a list or an output directory that
// cannot be had. Shown as the failure lines show names.
TEST_F(Batch, NoByteOfAnArgumentActsOnATerminal) {
  SKIP_ON_WINDOWS("a pseudo-terminal is no Windows console");
  if (!terminalMissing().empty()) GTEST_SKIP() << terminalMissing();
  TempDir dir;
  const std::string tryHelp = "Try 'tamberlo-batch --help' for more information.\r\n";
  const std::string esc = "\xe2\x90\x9b", bel = "\xe2\x90\x87", replaced = "\xef\xbf\xbd";
  const struct {
    std::vector<std::string> args;
    Locale locale;
    std::string err;
  } cases[] = {
      {{"--\x1b]2;PWNED\a\x1b[31mx.wav"}, utf8Locale,
       "tamberlo-batch: unrecognized option '--" + esc + "]2;PWNED" + bel + esc + "[31mx.wav'\r\n" + tryHelp},
      {{"--\x1b]2;PWNED\a\x1b[31mx.wav"}, {"LANG=C"},
       "tamberlo-batch: unrecognized option '--?]2;PWNED??[31mx.wav'\r\n" + tryHelp},
      {{"--jobs=\xc2\x9b" "2J", "a.wav"}, utf8Locale,
       "tamberlo-batch: invalid number of jobs for --jobs: '" + replaced + replaced + "2J'\r\n" + tryHelp},
      {{"-j", "\x1b[2J", "a.wav"}, utf8Locale,
       "tamberlo-batch: invalid number of jobs for -j: '" + esc + "[2J'\r\n" + tryHelp},
      {{"-\x9b"}, {"LANG=C"}, "tamberlo-batch: invalid option -- '?'\r\n" + tryHelp},
      {{"--\x1b[2J=x"}, utf8Locale,
       "tamberlo-batch: unrecognized option '--" + esc + "[2J=x'\r\n" + tryHelp},
      {{"--files-from=\x1b[2J.list"}, utf8Locale,
       "tamberlo-batch: " + esc + "[2J.list: No such file or directory\r\n"},
      {{"--output-dir=no/\x1b]0;x\a", "a.wav"}, utf8Locale,
       "tamberlo-batch: no/" + esc + "]0;x" + bel + ": the output directory could not be made: "
       "No such file or directory\r\n"},
  };
  for (const auto& c : cases) {
    PseudoTerminalRun run;
    run.locale = c.locale;
    run.command = batchCommand();
    int status = -1;
    const std::string out = runOnPseudoTerminal(c.args, dir.path(), run, status);
    EXPECT_EQ(out, c.err) << c.args.front();
    EXPECT_EQ(status, 2) << c.args.front();
  }
}

// --json on a terminal: escapes, as anywhere; and on one that reads one byte
// to a character, where a byte of UTF-8 from 0x80 to 0x9F would be a C1
// control, every character beyond ASCII is an escape.
TEST_F(Batch, WritesItsJsonToATerminalSoThatNoByteActs) {
  SKIP_ON_WINDOWS("a pseudo-terminal is no Windows console");
  if (!terminalMissing().empty()) GTEST_SKIP() << terminalMissing();
  TempDir dir;
  // The OSC of g with circumflex (C4 9D) is a byte of its UTF-8.
  const std::string name = "\xc2\x9d" "0;x\xc4\x9d\xe9.wav";
  writeFile(dir / name, riff(chunk("data", "ab")));
  const struct {
    Locale locale;
    std::string shown;
  } cases[] = {
      {utf8Locale, "\\u009d0;x\xc4\x9d\xef\xbf\xbd.wav"},
      {{"LANG=C"}, "\\u009d0;x\\u011d\\ufffd.wav"},
  };
  for (const auto& c : cases) {
    PseudoTerminalRun run;
    run.locale = c.locale;
    run.command = batchCommand();
    int status = -1;
    const std::string out = runOnPseudoTerminal({"-q", "--json", name}, dir.path(), run, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "{\"schema\":2,\"name\":\"" + c.shown + "\",\"name_base64\":\"wp0wO3jEnekud2F2\",\"output\":\"" + c.shown +
                       ".stripped\",\"output_base64\":\"wp0wO3jEnekud2F2LnN0cmlwcGVk\",\"outcome\":\"stripped\","
                       "\"refusal\":null,\"error\":null,\"data_offset\":20,\"data_size\":2,\"format\":null,"
                       "\"notes\":[\"no_format_chunk\"]}\r\n");
  }
}

// On a terminal: a progress line redrawn in place, and names shown as the
// tool's console shows them, so that no byte of a name acts.
TEST_F(Batch, DrawsItsProgressOnATerminalAndNoByteOfANameActsThere) {
  SKIP_ON_WINDOWS("a pseudo-terminal is no Windows console");
  if (!terminalMissing().empty()) GTEST_SKIP() << terminalMissing();
  TempDir dir;
  for (int i = 0; i < 3; ++i) {
    writeFile(dir / std::string("a").append(std::to_string(i)).append(".wav"),
              riff(fmtChunk() + chunk("data", pattern(300000, static_cast<unsigned>(i)))));
  }
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x9b" "31m caf\xc3\xa9.wav";
  writeFile(dir / hostile, "not a wave file");
  struct Shown {
    Locale locale;
    std::string name;
  };
  const Shown locales[] = {
      {utf8Locale, "\xe2\x90\x9b]0;owned\xe2\x90\x87\xe2\x90\x9b[2J\xef\xbf\xbd" "31m caf\xc3\xa9.wav"},
      {{"LC_ALL=C"}, "?]0;owned??[2J?31m caf??.wav"},
  };
  for (const Shown& shown : locales) {
    PseudoTerminalRun run;
    run.locale = shown.locale;
    run.columns = 100;
    run.rows = 24;
    run.command = batchCommand();
    int status = -1;
    const std::string out = runOnPseudoTerminal({"-j1", "a0.wav", "a1.wav", hostile, "a2.wav"}, dir.path(), run, status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    // A C1 control is one byte to a terminal that reads one byte to a
    // character; to a UTF-8 one, 0x9B is part of many a glyph.
    if (shown.locale != utf8Locale) {
      EXPECT_EQ(out.find('\x9b'), std::string::npos) << out;
    }
    // Drawn at the start, with the totals of the names given, and blanked
    // before a line of its own.
    EXPECT_TRUE(out.starts_with("\r0/4 files, 0.0/0.9 MB, 0.0 MB/s")) << out;
    const std::size_t failure = out.find("tamberlo-batch: " + shown.name + ": RIFF header not found\r\n");
    ASSERT_NE(failure, std::string::npos) << out;
    EXPECT_EQ(out.substr(failure - 2, 2), " \r") << out;
    EXPECT_NE(out.find("tamberlo-batch: 3 stripped, 1 failed, 0 skipped, 900000 bytes in "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(" s\r\n")) << out;
  }
}

// More jobs asked for than the address space has room for threads (each
// takes a stack): the batch runs with the threads it could have.
TEST_F(Batch, RunsWithTheThreadsTheSystemGives) {
  SKIP_ON_WINDOWS("Windows has no address space limit of the kind ulimit -v sets");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator takes address space of its own";
  if (TAMBERLO_TOOL_SANITIZED) {
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory at start, far more than ulimit -v leaves";
  }
  TempDir dir;
  const std::string data = pattern(1000, 12);
  std::vector<std::string> command = {"sh", "-c", "ulimit -v 200000 && exec \"$0\" \"$@\"", batchCommand().back(),
                                      "-q", "-j1024"};
  // As many files as jobs: each thread that is made takes one, and none may
  // take the room that the others' memory needs.
  constexpr int files = 1024;
  for (int i = 0; i < files; ++i) {
    std::string name = "f" + std::to_string(i) + ".wav";
    writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
    command.push_back(name);
  }
  ToolOptions options = in(dir.path());
  options.command = command;
  ToolRun run = runTool({}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (int i = 0; i < files; ++i) EXPECT_EQ(readFile(dir / ("f" + std::to_string(i) + ".wav.stripped")), data);
}

// A data chunk right behind the form header, held sparse, with a pattern at
// its start and at its end, so that a complete copy shows.
void writeBig(const std::string& path, std::uint32_t size, unsigned seed) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string head = "RIFF" + le32(12 + size) + "WAVE" + header("data", size) + pattern(1000, seed);
  const std::string tail = pattern(1000, seed + 1);
  if (fd < 0 || ftruncate(fd, 20 + static_cast<off_t>(size)) != 0 ||
      pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      pwrite(fd, tail.data(), tail.size(), 20 + size - 1000) != static_cast<ssize_t>(tail.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  close(fd);
}

bool isCompleteOutput(const std::string& path, std::uint32_t size, unsigned seed) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || info.st_size != static_cast<off_t>(size)) return false;
  const std::string bytes = readFile(path);
  return bytes.compare(0, 1000, pattern(1000, seed)) == 0 && bytes.compare(size - 1000, 1000, pattern(1000, seed + 1)) == 0;
}


bool scratchFileIn(const std::string& directory) {
  for (const std::string& name : entriesOf(directory)) {
    if (name.starts_with(".")) return true;
  }
  return false;
}

// A signal that ends the batch while outputs are in flight under scratch
// names (a filesystem without unnamed files) or unnamed: the process dies of
// it, every output it leaves is complete, no scratch file is left, and the
// summary of what was done is on standard error.
TEST_F(Batch, ASignalMidBatchLeavesWholeOutputsOnlyAndTheSummary) {
  SKIP_ON_WINDOWS("POSIX signals");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  constexpr std::uint32_t size = 16U << 20;
  constexpr int files = 12;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGIO, SIGRTMIN + 4};
  for (bool unnamed : {false, true}) {
    for (int signal : signals) {
      const std::string what = std::string(unnamed ? "unnamed, " : "scratch names, ") + strsignal(signal);
      TempDir dir;
      std::vector<std::string> args = {"-j4"};
      for (int i = 0; i < files; ++i) {
        writeBig(dir / ("big" + std::to_string(i) + ".wav"), size, static_cast<unsigned>(i));
        args.push_back("big" + std::to_string(i) + ".wav");
      }
      ToolOptions options = in(dir.path());
      if (!unnamed) options.withoutUnnamedFiles();
      options.whileRunning([&](RunningTool& tool) {
        // Sent while a scratch file exists, or once an output or two are
        // done where there are none to see.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
          if (unnamed ? entriesOf(dir.path()).size() > files : scratchFileIn(dir.path())) break;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(tool.pid, signal);
      });
      ToolRun run = runBatch(args, options);
      EXPECT_EQ(run.signal, signal) << what << "\n" << run.err;
      EXPECT_FALSE(scratchFileIn(dir.path())) << what;
      int complete = 0;
      for (int i = 0; i < files; ++i) {
        const std::string output = dir / ("big" + std::to_string(i) + ".wav.stripped");
        if (!exists(output)) continue;
        EXPECT_TRUE(isCompleteOutput(output, size, static_cast<unsigned>(i))) << what << ": " << output;
        ++complete;
      }
      EXPECT_LT(complete, files) << what;
      // Counted are the files reported done; an output named in the moment
      // before the signal is complete, and not yet counted.
      unsigned long long counted = 0, bytes = 0;
      EXPECT_EQ(std::sscanf(run.err.c_str(), "tamberlo-batch: %llu stripped, 0 failed, 0 skipped, %llu bytes in ",
                            &counted, &bytes), 2) << what << "\n" << run.err;
      EXPECT_LE(counted, static_cast<unsigned long long>(complete)) << what;
      EXPECT_LE(static_cast<unsigned long long>(complete), counted + 4) << what;
      EXPECT_EQ(bytes, counted * size) << what;
      EXPECT_TRUE(run.err.ends_with(" s; ended by signal " + std::to_string(signal) + "\n")) << what << "\n" << run.err;
    }
  }
}


// A signal at any moment of a batch of many failures: the summary is the
// last line, and its failed count is the failure lines before it, whether
// the signal wrote it or the batch ended first. A line a job was writing
// when the signal came is finished and counted; one it had not begun is
// neither written nor counted.
TEST_F(Batch, AfterASignalTheSummaryIsTheLastLineAndCountsTheLinesBeforeIt) {
  SKIP_ON_WINDOWS("POSIX signals");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  TempDir dir;
  std::vector<std::string> args = {"-j8"};
  // Half of them refused for their sizes: the repair said once at the end
  // comes before the batch's own summary, and never after a signal's.
  const std::string cut = riff(fmtChunk() + chunk("data", pattern(100, 1))).substr(0, 60);
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "refused" + std::to_string(i) + ".wav";
    writeFile(dir / name, i % 2 ? cut : "not a wave file\n");
    args.push_back(name);
  }
  // The moments are drawn from the time a whole batch takes here, start-up
  // included (a sanitized build takes many times longer).
  const auto start = std::chrono::steady_clock::now();
  runBatch(args, in(dir.path()));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(20240611);
  int signalled = 0;
  for (int round = 0; round < 50; ++round) {
    const int delay = static_cast<int>(random() % static_cast<unsigned>(whole.count() + 1));
    const std::string what = "round " + std::to_string(round) + ", SIGTERM after " + std::to_string(delay) + " us";
    ToolOptions options = in(dir.path());
    ToolRun run = runBatch(args, options.whileRunning([&](RunningTool& tool) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      kill(tool.pid, SIGTERM);
    }));
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    if (lines.empty()) {
      // Ended before the batch began, as any program is.
      EXPECT_EQ(run.signal, SIGTERM) << what;
      continue;
    }
    const std::string& last = lines.back();
    unsigned long long stripped = 9, failed = 0, skipped = 9;
    ASSERT_EQ(std::sscanf(last.c_str(), "tamberlo-batch: %llu stripped, %llu failed, %llu skipped, ", &stripped, &failed,
                          &skipped), 3) << what << ": the last line is " << last;
    EXPECT_EQ(stripped + skipped, 0U) << what;
    const bool signalledSummary = last.ends_with(" s; ended by signal " + std::to_string(SIGTERM));
    std::size_t files = lines.size() - 1;
    if (!signalledSummary) {
      ASSERT_GE(lines.size(), 2U) << what;
      EXPECT_EQ(lines[files - 1], sizesRepaired(1000)) << what;
      --files;
    }
    std::size_t failures = 0;
    for (std::size_t i = 0; i < files; ++i) {
      EXPECT_TRUE(lines[i].starts_with("tamberlo-batch: refused") && lines[i].find(".wav: ") != std::string::npos)
          << what << ": " << lines[i];
      ++failures;
    }
    EXPECT_EQ(failed, failures) << what;
    if (run.signal == SIGTERM && signalledSummary) {
      ++signalled;
    } else {
      // Done before the signal; a signal once its summary is written says
      // nothing more.
      EXPECT_TRUE(run.status == 1 || run.signal == SIGTERM) << what;
      EXPECT_EQ(failed, 2000U) << what;
    }
  }
  // Many rounds are signalled mid-batch, or the moments chosen miss it.
  EXPECT_GE(signalled, 10);
}


// A filesystem under the outputs that stops answering mid-batch, as a
// stopped FUSE daemon or a hard NFS mount whose server is down: the jobs
// wait in their writes, and the end's removal of their scratch files waits
// too. A signal still ends the batch within the bound, of that signal,
// with its summary written; the scratch files stay.
TEST_F(Batch, ASignalEndsTheBatchWithinTheBoundWhenTheFilesystemUnderTheOutputsHangs) {
  SKIP_ON_WINDOWS("a FUSE mount is a POSIX matter");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string what = strsignal(signal);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    EagainFileSystem files(dir / "mnt", "", EagainFileSystem::Again::never);
    if (!files.mounted()) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true" && geteuid() == 0) FAIL() << "no FUSE mount (" << std::strerror(errno) << ")";
      GTEST_SKIP() << "no FUSE mount here (" << std::strerror(errno) << ")";
    }
    std::vector<std::string> args = {"-j4", "--output-dir=mnt"};
    for (int i = 0; i < 4; ++i) {
      writeBig(dir / ("big" + std::to_string(i) + ".wav"), 16U << 20, static_cast<unsigned>(i));
      args.push_back("big" + std::to_string(i) + ".wav");
    }
    // Stopped once four blocks are written: the jobs are mid-copy.
    std::atomic<int> writes = 0;
    files.stopAfter([&](std::uint32_t opcode, const char*) { return opcode == FUSE_WRITE && ++writes == 4; });
    bool withinTheBound = false;
    ToolOptions options = in(dir.path());
    ToolRun run = runBatch(args, options.whileRunning([&](RunningTool& tool) {
      while (!files.stopped()) usleep(1000);
      usleep(100000);  // for the jobs to make their next writes
      kill(tool.pid, signal);
      withinTheBound = endsWithin(tool.pid, 5000 + 2000);
      files.resume();
    }));
    EXPECT_TRUE(withinTheBound) << what;
    EXPECT_EQ(run.signal, signal) << what << ": status " << run.status;
    EXPECT_TRUE(run.err.ends_with(" s; ended by signal " + std::to_string(signal) + "\n")) << what << "\n" << run.err;
    // No output took its name; the scratch files that the hang kept stay.
    for (const std::string& name : files.made()) EXPECT_EQ(name.front(), '.') << what << ": " << name;
  }
}


// On a FUSE mount (bindfs) a name removed while its file is open stays as
// .fuse_hidden* until the file is closed; a batch ended mid-copy closes
// each scratch file before it removes its name, so that by the time the
// status is known nothing of the batch's is left, under any name.
TEST_F(Batch, ASignalMidCopyLeavesNoHiddenNameOnAFuseMount) {
  SKIP_ON_WINDOWS("a FUSE mount is a POSIX matter");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  TempDir dir;
  BindMount mount(dir);
  MOUNT_OR_SKIP(mount);
  const std::string& source = mount.source;
  constexpr int files = 8;
  // The inputs beside the mount, so that the jobs spend their time in the
  // writes to it.
  std::vector<std::string> args = {"-j8", "--output-dir=mounted"};
  for (int i = 0; i < files; ++i) {
    writeBig(dir / ("big" + std::to_string(i) + ".wav"), 32U << 20, static_cast<unsigned>(i));
    args.push_back("big" + std::to_string(i) + ".wav");
  }
  auto leftOver = [&] {
    std::vector<std::string> left;
    for (const std::string& name : entriesOf(source)) {
      if (name.starts_with(".")) left.push_back(name);
    }
    return left;
  };
  for (int round = 0; round < 10; ++round) {
    const std::string what = "round " + std::to_string(round);
    ToolOptions options = in(dir.path());
    ToolRun run = runBatch(args, options.whileRunning([&](RunningTool& tool) {
      // Once the jobs are mid-copy, each into a scratch file of its own.
      const auto start = std::chrono::steady_clock::now();
      while (leftOver().size() < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) usleep(200);
      usleep(static_cast<useconds_t>(round * 3000));
      kill(tool.pid, SIGTERM);
    }));
    EXPECT_EQ(run.signal, SIGTERM) << what << "\n" << run.err;
    EXPECT_EQ(leftOver(), std::vector<std::string>{}) << what;
    for (int i = 0; i < files; ++i) unlink((source + "/big" + std::to_string(i) + ".wav.stripped").c_str());
    // Whatever was left must not count against the next round.
    usleep(300000);
    for (const std::string& name : leftOver()) unlink((source + "/" + name).c_str());
  }
}

// Waits (up to 20 s) until the mount holds count scratch files with data in
// them: the batch's jobs are mid-copy.
bool midCopy(const BindMount& mount, std::size_t count) {
  const auto start = std::chrono::steady_clock::now();
  while (mount.scratchFiles().size() < count) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return false;
    usleep(1000);
  }
  return true;
}

constexpr std::uint32_t bigSize = 128U << 20;

// SIGKILL, which no program can catch, mid-copy: each job's scratch file is
// left. The next run, with -k or without, removes those of the outputs it
// writes, or finds finished, before it goes on, and says nothing of them:
// their writer is provably gone. Scratch files of other outputs stay.
TEST_F(Batch, ScratchFilesThatSigkillLeftAreRemovedByTheNextRun) {
  SKIP_ON_WINDOWS("a FUSE mount is a POSIX matter");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  for (bool keep : {false, true}) {
    const std::string what = keep ? "rerun with -k" : "rerun";
    TempDir dir;
    BindMount mount(dir);
    MOUNT_OR_SKIP(mount);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      names.push_back("big" + std::to_string(i) + ".wav");
      writeBig(mount.at + "/" + names.back(), bigSize, static_cast<unsigned>(i));
    }
    std::vector<std::string> args = {"-j2"};
    args.insert(args.end(), names.begin(), names.end());
    ToolRun killed = runBatch(args, in(mount.at).whileRunning([&](RunningTool& tool) {
      midCopy(mount, 2);
      kill(tool.pid, SIGKILL);
    }));
    ASSERT_EQ(killed.signal, SIGKILL) << what;
    const std::vector<std::string> left = mount.scratchFiles();
    ASSERT_EQ(left.size(), 2U) << what;
    // Another output's, which this run does not write.
    writeFile(mount.source + "/.other.wav.stripped.0123456789abcdef", "part");
    std::vector<std::string> rerun = args;
    if (keep) {
      // One output finished meanwhile by tamberlo, which leaves the
      // scratch files beside it alone: the rerun skips it and still
      // removes them.
      ASSERT_EQ(runTool({"big0.wav"}, in(mount.at)).status, 0) << what;
      rerun.insert(rerun.begin(), "-k");
    }
    EXPECT_EQ(mount.scratchFiles().size(), 3U) << what;
    ToolRun run = runBatch(rerun, in(mount.at));
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.err, "tamberlo-batch: " + std::string(keep ? "2 stripped, 0 failed, 1 skipped, 268435456" : "3 stripped, 0 failed, 0 skipped, 402653184") +
                           " bytes in " + run.err.substr(run.err.rfind(" in ") + 4))
        << what;
    EXPECT_EQ(mount.scratchFiles(), std::vector<std::string>{".other.wav.stripped.0123456789abcdef"}) << what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(isCompleteOutput(mount.at + "/" + names[i] + ".stripped", bigSize, static_cast<unsigned>(i)))
          << what << ": " << names[i];
    }
  }
}

// Two batches over the same files at once, the first held up mid-copy (a
// stopped process keeps its locks, as a slow one does): the second leaves
// the first's scratch files where they are and names each with one line,
// its status unchanged; the first then ends whole, and nothing is left.
TEST_F(Batch, ABatchNeverRemovesTheScratchFileThatAnotherBatchWrites) {
  SKIP_ON_WINDOWS("a FUSE mount is a POSIX matter");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator's own threads take signals their own way";
  TempDir dir;
  BindMount mount(dir);
  MOUNT_OR_SKIP(mount);
  const std::vector<std::string> args = {"-j2", "big0.wav", "big1.wav"};
  for (int i = 0; i < 2; ++i) writeBig(mount.at + "/big" + std::to_string(i) + ".wav", bigSize, static_cast<unsigned>(i));
  std::vector<std::string> held;
  ToolRun second;
  ToolRun first = runBatch(args, in(mount.at).whileRunning([&](RunningTool& tool) {
    midCopy(mount, 2);
    kill(tool.pid, SIGSTOP);
    held = mount.scratchFiles();
    second = runBatch(args, in(mount.at));
    EXPECT_EQ(mount.scratchFiles(), held);
    kill(tool.pid, SIGCONT);
  }));
  ASSERT_EQ(held.size(), 2U);
  EXPECT_EQ(second.status, 0) << second.err;
  std::string notices;
  for (const std::string& name : held) {
    notices += "tamberlo-batch: " + name + ": a scratch file left by another run that may still be writing; left alone\n";
  }
  // The notices come as each output is reached, in the jobs' order.
  std::vector<std::string> lines;
  std::istringstream err(second.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3U) << second.err;
  std::sort(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", notices);
  EXPECT_TRUE(lines[2].starts_with("tamberlo-batch: 2 stripped, 0 failed, 0 skipped, ")) << second.err;
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(mount.scratchFiles(), std::vector<std::string>{});
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(isCompleteOutput(mount.at + "/big" + std::to_string(i) + ".wav.stripped", bigSize, static_cast<unsigned>(i)));
  }
}

}  // namespace
}  // namespace tamberlo::test
