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

// The calls a job makes beyond its file system, answered from the file
// system of the test that runs now.
MemoryFileSystem* filesOfTest = nullptr;
std::vector<std::string> directoriesMade;
int makeDirectoriesError = 0;

JobCalls memoryCalls() {
  JobCalls calls;
  calls.makeDirectories = [](BytesView base, BytesView relative) {
    directoriesMade.push_back(std::string(base) + "/" + std::string(relative));
    if (makeDirectoriesError == 0) filesOfTest->addDirectory(std::string(base) + "/" + std::string(relative));
    return makeDirectoriesError;
  };
  calls.nonDirectoryAt = [](BytesView name) {
    EntryKind kind = filesOfTest->entryKind(name);
    return kind == EntryKind::other;
  };
  return calls;
}

struct Job {
  MemoryFileSystem files;
  JobSettings settings;
  std::atomic<std::uint32_t> copied{0};

  Job() {
    filesOfTest = &files;
    directoriesMade.clear();
    makeDirectoriesError = 0;
  }
  FileResult run(const Bytes& name) { return runJob(files, memoryCalls(), name, settings, &claims, &copied); }
  OutputClaims claims;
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

TEST(FileJob, SkipsAnOutputThatExistsButNotADirectoryThere) {
  Job job;
  job.settings.skipExisting = true;
  job.files.addFile("a.wav", wave);
  job.files.addFile("a.wav.stripped", "earlier");
  EXPECT_EQ(job.run("a.wav").outcome, Outcome::skipped);
  EXPECT_EQ(*job.files.contents("a.wav.stripped"), "earlier");

  job.files.addFile("b.wav", wave);
  job.files.addDirectory("b.wav.stripped");
  FileResult result = job.run("b.wav");
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.refusal, Refusal::notCreated);
}

// The output's directories are made once the walk has met the data chunk,
// never for an input that fails before it.
TEST(FileJob, MakesTheOutputsDirectoriesOnlyForAFileToBeStripped) {
  Job job;
  job.settings.outputDirectory = "out";
  job.files.addDirectory("out");
  job.files.addFile("in/x/a.wav", wave);
  job.files.addFile("in/x/cut.wav", wave.substr(0, 5000));

  FileResult cut = job.run("in/x/cut.wav");
  EXPECT_EQ(cut.refusal, Refusal::illegalChunkSize);
  EXPECT_TRUE(directoriesMade.empty());

  FileResult good = job.run("in/x/a.wav");
  EXPECT_EQ(good.outcome, Outcome::stripped);
  EXPECT_EQ(good.output, "out/in/x/a.wav.stripped");
  EXPECT_EQ(directoriesMade, std::vector<std::string>{"out/in/x"});
  EXPECT_EQ(*job.files.contents("out/in/x/a.wav.stripped"), data);

  makeDirectoriesError = EACCES;
  job.files.addFile("in/y/b.wav", wave);
  FileResult refused = job.run("in/y/b.wav");
  EXPECT_EQ(refused.refusal, Refusal::outputDirectoryNotMade);
  EXPECT_STREQ(refused.reason.call, "mkdirat");
  EXPECT_EQ(refused.reason.code, EACCES);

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
