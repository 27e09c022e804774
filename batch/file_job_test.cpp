#include "batch/file_job.h"

#include <gtest/gtest.h>

#include "platform/memory/file_system.h"
#include "tests/collected_output.h"
#include "tests/wav.h"

namespace tamberlo::batch {
namespace {

using test::chunk;
using test::fmtChunk;
using test::riff;

struct Job {
  MemoryFileSystem files;
  JobSettings settings;
  std::atomic<std::uint32_t> copied{0};
  OutputClaims claims;

  // The output directory is held from the first file on, as the batch holds
  // it from its start.
  FileResult run(const Bytes& name) {
    if (settings.outputDirectory && !settings.outputRoot) settings.outputRoot = files.openDirectory(*settings.outputDirectory);
    return runJob(files, name, settings, &claims, &copied);
  }
};

const std::string data = test::pattern(100000);
const std::string wave = riff(fmtChunk() + chunk("data", data));

TEST(FileJob, StripsBesideTheInputAndTellsWhereTheDataLay) {
  Job job;
  job.files.addFile("music/a.wav", wave);
  job.settings.readFormat = true;
  FileResult result = job.run("music/a.wav");
  EXPECT_EQ(result.outcome, Outcome::stripped);
  EXPECT_EQ(result.output, "music/a.wav.stripped");
  EXPECT_EQ(result.dataOffset, 44U);
  EXPECT_EQ(result.dataSize, 100000U);
  ASSERT_TRUE(result.layout.format);
  EXPECT_EQ(result.layout.format->channels, 2U);
  EXPECT_EQ(result.layout.format->sampleRate, 44100U);
  EXPECT_EQ(*job.files.contents("music/a.wav.stripped"), data);
  // The last block began after three full ones.
  EXPECT_EQ(job.copied.load(), 3 * 32768U);
}

// Every kind of failure reaches the report as its class, with the call that
// failed and its error where one did.
TEST(FileJob, EachFailureIsItsClassWithTheSystemsReason) {
  const struct {
    const char* what;
    std::string input;  // "" for none at all
    void (*fault)(MemoryFaults&);
    Refusal refusal;
    const char* call;
    int code;
  } cases[] = {
      {"missing", "", nullptr, Refusal::notFound, nullptr, 0},
      {"unreadable", wave, [](MemoryFaults& f) { f.failOpenForReading = EACCES; }, Refusal::riffHeaderNotFound,
       "openat", EACCES},
      {"no RIFF", "RIFX" + wave.substr(4), nullptr, Refusal::riffHeaderNotFound, nullptr, 0},
      {"cut short", wave.substr(0, 5000), nullptr, Refusal::illegalChunkSize, nullptr, 0},
      {"no WAVE", "RIFF" + test::le32(4) + "AVI ", nullptr, Refusal::waveHeaderNotFound, nullptr, 0},
      {"no data", riff(fmtChunk()), nullptr, Refusal::dataChunkNotFound, nullptr, 0},
      {"failing disk", wave,
       [](MemoryFaults& f) {
         f.readableUpTo = 50000;
         f.readError = EIO;
       },
       Refusal::dataChunkNotRead, "pread", EIO},
      {"cannot create", wave, [](MemoryFaults& f) { f.failCreate = EACCES; }, Refusal::notCreated, "openat", EACCES},
      {"full disk", wave, [](MemoryFaults& f) { f.writableUpTo = 40000; }, Refusal::notWritten, "write", ENOSPC},
  };
  for (const auto& c : cases) {
    Job job;
    if (!c.input.empty()) job.files.addFile("a.wav", c.input);
    if (c.fault) c.fault(job.files.faults);
    FileResult result = job.run("a.wav");
    EXPECT_EQ(result.outcome, Outcome::failed) << c.what;
    EXPECT_EQ(result.refusal, c.refusal) << c.what;
    EXPECT_STREQ(result.reason.call, c.call) << c.what;
    EXPECT_EQ(result.reason.code, c.code) << c.what;
    EXPECT_EQ(job.files.contents("a.wav.stripped"), nullptr) << c.what;
  }
}

// An earlier output of a.wav as -k meets it, of the data's own size.
const std::string earlier(data.size(), 'x');

// -k skips an output only when it is provably this input's: a regular file
// of the data chunk's size, not older than the input. Anything else is
// replaced as by any strip, never written through; what the extraction
// refuses (a directory, a link to the input) it refuses still. Beside the
// input and under the output directory alike.
TEST(FileJob, SkipsOnlyAFinishedOutputOfThisInput) {
  using Kind = MemoryEntry::Kind;
  enum class Then { skipped, replaced, refused };
  const struct {
    const char* what;
    void (*make)(MemoryFileSystem&, const Bytes& at);
    Then then;
    Refusal refusal = Refusal::none;  // for refused
  } cases[] = {
      {"finished", [](MemoryFileSystem& f, const Bytes& at) { f.addFile(at, earlier); }, Then::skipped},
      {"written as the input was",
       [](MemoryFileSystem& f, const Bytes& at) {
         f.addFile(at, earlier);
         f.entries.at(at).file->modified = {10, 0};
       },
       Then::skipped},
      {"of another size", [](MemoryFileSystem& f, const Bytes& at) { f.addFile(at, earlier + "y"); }, Then::replaced},
      {"older than its input",
       [](MemoryFileSystem& f, const Bytes& at) {
         f.addFile(at, earlier);
         f.entries.at(at).file->modified = {9, 999999999};
       },
       Then::replaced},
      {"FIFO", [](MemoryFileSystem& f, const Bytes& at) { f.addSpecial(at); }, Then::replaced},
      {"dangling link", [](MemoryFileSystem& f, const Bytes& at) { f.addLink(at, "missing"); }, Then::replaced},
      {"link to a file outside", [](MemoryFileSystem& f, const Bytes& at) { f.addLink(at, "elsewhere/far"); },
       Then::replaced},
      {"link to the input", [](MemoryFileSystem& f, const Bytes& at) { f.addLink(at, "a.wav"); }, Then::refused,
       Refusal::outputLeadsToInput},
      {"directory", [](MemoryFileSystem& f, const Bytes& at) { f.addDirectory(at); }, Then::refused,
       Refusal::notCreated},
  };
  for (bool underDirectory : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (underDirectory ? ", under the output directory" : "");
      Job job;
      job.settings.skipExisting = true;
      const Bytes output = underDirectory ? "out/a.wav.stripped" : "a.wav.stripped";
      if (underDirectory) {
        job.settings.outputDirectory = "out";
        job.files.addDirectory("out");
      }
      job.files.clock = {10, 0};
      job.files.addFile("a.wav", wave);
      job.files.addFile("elsewhere/far", earlier);
      job.files.clock = {20, 0};
      c.make(job.files, output);
      const MemoryEntry before = job.files.entries.at(output);
      job.files.clock = {30, 0};
      FileResult result = job.run("a.wav");
      EXPECT_EQ(*job.files.contents("elsewhere/far"), earlier) << what;
      switch (c.then) {
        case Then::skipped:
          EXPECT_EQ(result.outcome, Outcome::skipped) << what;
          EXPECT_EQ(*job.files.contents(output), earlier) << what;
          EXPECT_EQ(job.files.entries.at(output).file->modified, before.file->modified) << what;
          break;
        case Then::replaced:
          EXPECT_EQ(result.outcome, Outcome::stripped) << what;
          EXPECT_EQ(job.files.entries.at(output).kind, Kind::file) << what;
          EXPECT_EQ(*job.files.contents(output), data) << what;
          break;
        case Then::refused:
          EXPECT_EQ(result.outcome, Outcome::failed) << what;
          EXPECT_EQ(result.refusal, c.refusal) << what;
          EXPECT_EQ(job.files.entries.at(output).kind, before.kind) << what;
          break;
      }
    }
  }
}

// The output's directories are made once the walk has met the data chunk,
// never for an input that fails before it, and never through a link.
TEST(FileJob, MakesTheOutputsDirectoriesOnlyForAFileToBeStripped) {
  Job job;
  job.settings.outputDirectory = "out";
  job.files.addDirectory("out");
  job.files.addFile("in/x/a.wav", wave);
  job.files.addFile("in/x/cut.wav", wave.substr(0, 5000));

  FileResult cut = job.run("in/x/cut.wav");
  EXPECT_EQ(cut.refusal, Refusal::illegalChunkSize);
  EXPECT_EQ(job.files.entryKind("out/in"), EntryKind::none);

  FileResult good = job.run("in/x/a.wav");
  EXPECT_EQ(good.outcome, Outcome::stripped);
  EXPECT_EQ(good.output, "out/in/x/a.wav.stripped");
  EXPECT_EQ(job.files.entryKind("out/in/x"), EntryKind::directory);
  EXPECT_EQ(*job.files.contents("out/in/x/a.wav.stripped"), data);

  job.files.entries.at("out/in").writable = false;
  job.files.addFile("in/y/b.wav", wave);
  FileResult refused = job.run("in/y/b.wav");
  EXPECT_EQ(refused.refusal, Refusal::outputDirectoryNotMade);
  EXPECT_STREQ(refused.reason.call, "mkdirat");
  EXPECT_EQ(refused.reason.code, EACCES);

  // A link under the output directory is never entered, wherever it leads.
  job.files.addDirectory("elsewhere");
  job.files.addLink("out/in/z", "elsewhere");
  job.files.addFile("in/z/c.wav", wave);
  FileResult linked = job.run("in/z/c.wav");
  EXPECT_EQ(linked.refusal, Refusal::outputDirectoryNotMade);
  EXPECT_EQ(linked.reason.code, ENOTDIR);
  EXPECT_EQ(job.files.contents("elsewhere/c.wav.stripped"), nullptr);

  FileResult outside = job.run("../a.wav");
  EXPECT_EQ(outside.refusal, Refusal::nameOutsideOutputDirectory);
  EXPECT_TRUE(outside.output.empty());
}

// Two names that map to one output are two inputs only when they are two
// files: the second of two files is refused, and leaves the first one's
// output as it was; the second name of one file is that file, done already.
TEST(FileJob, NoTwoInputsShareAnOutputAndAFileNamedTwiceIsStrippedOnce) {
  Job job;
  job.settings.outputDirectory = "out";
  job.files.addDirectory("out");
  job.files.addFile("/x/a.wav", wave);
  job.files.addFile("x/a.wav", riff(fmtChunk() + chunk("data", "other")));

  EXPECT_EQ(job.run("/x/a.wav").outcome, Outcome::stripped);
  FileResult second = job.run("x/a.wav");
  EXPECT_EQ(second.outcome, Outcome::failed);
  EXPECT_EQ(second.refusal, Refusal::sharedOutput);
  EXPECT_EQ(*job.files.contents("out/x/a.wav.stripped"), data);

  // The first file again, under other names: a link to it, then as given.
  job.files.addLink("z.wav", "/x/a.wav");
  EXPECT_EQ(job.run("z.wav").outcome, Outcome::skipped);
  EXPECT_EQ(job.run("/x/a.wav").outcome, Outcome::skipped);
  EXPECT_EQ(job.files.contents("out/z.wav.stripped"), nullptr);
}

// Under --sync every output is flushed before it takes its name, beside
// the input and in a directory held under the output directory alike: one
// that cannot be flushed fails, and takes no name.
TEST(FileJob, ASyncedOutputThatCannotBeFlushedFailsWhereverItGoes) {
  for (bool underDirectory : {false, true}) {
    Job job;
    job.files.syncOutputs(true);
    job.files.faults.failSync = EIO;
    job.files.addFile("in/a.wav", wave);
    if (underDirectory) {
      job.settings.outputDirectory = "out";
      job.files.addDirectory("out");
    }
    FileResult result = job.run("in/a.wav");
    EXPECT_EQ(result.refusal, Refusal::notWritten) << underDirectory;
    EXPECT_EQ(result.reason.code, EIO) << underDirectory;
    EXPECT_EQ(job.files.contents(result.output), nullptr) << underDirectory;
  }
}

// A stream cannot take bytes back: a block is written only once it has been
// read whole, and nothing at all before the walk has met the data chunk.
TEST(FileJob, StreamsTheDataChunkWholeBlocksOnly) {
  MemoryFileSystem files;
  files.addFile("a.wav", wave);
  files.addFile("cut.wav", wave.substr(0, 5000));
  test::CollectedOutput out;
  EXPECT_EQ(runStreamJob(files, "a.wav", out).outcome, Outcome::stripped);
  EXPECT_TRUE(out.bytes == data);

  out.bytes.clear();
  EXPECT_EQ(runStreamJob(files, "cut.wav", out).refusal, Refusal::illegalChunkSize);
  EXPECT_TRUE(out.bytes.empty());

  files.faults.readableUpTo = 44 + 40000;
  FileResult shrunk = runStreamJob(files, "a.wav", out);
  EXPECT_EQ(shrunk.refusal, Refusal::dataChunkNotRead);
  EXPECT_STREQ(shrunk.reason.call, "pread");
  EXPECT_TRUE(out.bytes == data.substr(0, 32768));
}

}  // namespace
}  // namespace tamberlo::batch
