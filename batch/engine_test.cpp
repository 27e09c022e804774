/*
 * Runs whole batches over files held in memory and compares the report's text, the outputs and the
 * number of file systems made with what is expected. Disk holds the inputs, and its factory gives
 * each job a file system of its own with copies of them; Disk keeps a share of each, so the
 * outputs can still be read when the jobs are gone. A test fills Disk and Batch first, calls
 * runBatch, which joins its threads, and only then looks at what was written. The number of jobs
 * is checked apart, by a table.
 */
#include "batch/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/memory/file_system.h"
#include "tests/collected_output.h"
#include "tests/wav.h"

namespace tamberlo::batch {
namespace {

using test::chunk;
using test::CollectedOutput;
using test::fmtChunk;
using test::pattern;
using test::riff;

// A file system handed to one job for one file, over one held in memory
// that outlives it, so that the test can look at what the job wrote.
class KeptFiles final : public FileSystem {
 public:
  explicit KeptFiles(std::shared_ptr<MemoryFileSystem> files) : files_(std::move(files)) {}
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override {
    std::unique_ptr<DirectorySearch> search = files_->findFirst(pattern);
    // A job asks the file system it was given for lastError, and that is this wrapper, so with a
    // null result the inner file system's error is handed on through failing. The other calls that
    // return a pointer do the same.
    return search ? std::move(search) : failing(files_->lastError(), std::move(search));
  }
  std::unique_ptr<InputFile> openForReading(BytesView name) override {
    std::unique_ptr<InputFile> input = files_->openForReading(name);
    return input ? std::move(input) : failing(files_->lastError(), std::move(input));
  }
  Output prepareOutput(BytesView name, const FileIdentity& input) override {
    return files_->prepareOutput(name, input);
  }
  Output prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) override {
    return files_->prepareOutputIn(directory, leaf, input);
  }
  std::unique_ptr<Directory> openDirectory(BytesView name) override {
    std::unique_ptr<Directory> directory = files_->openDirectory(name);
    return directory ? std::move(directory) : failing(files_->lastError(), std::move(directory));
  }
  std::unique_ptr<Directory> directoriesBelow(const Directory& base, BytesView relative) override {
    std::unique_ptr<Directory> directory = files_->directoriesBelow(base, relative);
    return directory ? std::move(directory) : failing(files_->lastError(), std::move(directory));
  }
  std::optional<RegularFile> regularFileAt(const OutputPlace& place) override { return files_->regularFileAt(place); }

 private:
  // Shared with Disk's made_: the job destroys its KeptFiles when it runs out of names, and the
  // entries must outlive that.
  std::shared_ptr<MemoryFileSystem> files_;
};

// The inputs of a batch, given to each file's file system alike, and every
// file system made, for the outputs they hold at the end.
class Disk {
 public:
  // Read by the jobs' threads without a lock, so it is filled before runBatch and left alone until
  // that returns. outputs() also goes by these names to tell what a job wrote.
  std::map<Bytes, Bytes> inputs;
  std::vector<Bytes> directories;
  std::map<Bytes, Bytes> links;  // by name, to their targets

  // The function reads the maps when it is called, not when it is made, so SetUp can ask for it
  // before a test has filled them. It holds a pointer to this Disk, which must outlive it.
  std::function<std::unique_ptr<FileSystem>()> maker() {
    return [this] {
      auto files = std::make_shared<MemoryFileSystem>();
      for (const auto& [name, bytes] : inputs) files->addFile(name, bytes);
      for (const Bytes& directory : directories) files->addDirectory(directory);
      for (const auto& [name, target] : links) files->addLink(name, target);
      // Each job calls this from its own thread. The maps above are only read, but made_ grows, so
      // the lock is needed from here on.
      std::lock_guard<std::mutex> held(lock_);
      made_.push_back(files);
      return std::make_unique<KeptFiles>(files);
    };
  }

  // Whether any file system made holds an entry of that name.
  bool anyHolds(const Bytes& name) const {
    // No lock is taken here or in outputs(): both are for the time after runBatch has joined its
    // threads.
    for (const auto& files : made_) {
      if (files->entries.count(name)) return true;
    }
    return false;
  }

  // Every file that is no input, by name; each must have been written by
  // one file's job only, and none left under a scratch name.
  std::map<Bytes, Bytes> outputs() const {
    std::map<Bytes, Bytes> found;
    for (const auto& files : made_) {
      EXPECT_TRUE(files->scratchFiles().empty());
      for (const auto& [name, entry] : files->entries) {
        // Directories and links are passed over, and so is a finished output that a test put among
        // the inputs, such as e.wav.stripped.
        if (entry.kind != MemoryEntry::Kind::file || inputs.count(name)) continue;
        // Jobs write into separate file systems, so a name that two of them wrote turns up in two
        // entries of made_ and is caught here.
        EXPECT_FALSE(found.count(name)) << name << " written twice";
        found[name] = entry.file->bytes;
      }
    }
    return found;
  }
  std::size_t made() const { return made_.size(); }
  // Called between runs, so that made() and outputs() tell of the next run alone.
  void forget() { made_.clear(); }

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<MemoryFileSystem>> made_;
};

// disk is declared before batch, so batch, whose makeFiles points into disk, is destroyed first.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override { batch.makeFiles = disk.maker(); }

  Disk disk;
  Batch batch;
  CollectedOutput out, err;
};

// A last piece without a line end counts as a line too, and empty text gives no lines.
std::vector<Bytes> linesOf(const Bytes& text) {
  std::vector<Bytes> lines;
  std::istringstream in(text);
  for (Bytes line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A list of names as a file holds it.
std::FILE* listOf(BytesView names) {
  std::FILE* list = std::tmpfile();
  if (list) {
    std::fwrite(names.data(), 1, names.size(), list);
    // The stream goes from writing to reading, which needs a repositioning between the two; it
    // also puts the first name next. The caller checks for null and closes the file.
    std::rewind(list);
  }
  return list;
}

const Bytes sizesRepaired = "tamberlo-batch: 1 file refused for its sizes is truncated, or was written to a pipe "
                            "with its sizes never filled in; if it is whole, 'ffmpeg -i FILE -c copy FIXED.wav' "
                            "writes it again with its true sizes";

TEST_F(Engine, RunsEveryNameThroughAJobAndReportsEachOnce) {
  const Bytes data = pattern(70000, 1), listed = pattern(33333, 2);
  // One input for each way a file can end: a, b and f are stripped, b with no data and f with no
  // format chunk; c is no RIFF file, d is cut off inside its data, g has no data chunk. e is
  // skipped, as its output already has the data's 2 bytes.
  disk.inputs = {
      {"a.wav", riff(fmtChunk() + chunk("data", data) + chunk("LIST", "after"))},
      {"b.wav", riff(fmtChunk() + chunk("data", ""))},
      {"c.wav", "just some text\n"},
      {"d.wav", riff(fmtChunk() + chunk("data", pattern(5000))).substr(0, 3000)},
      {"e.wav", riff(fmtChunk() + chunk("data", "ab"))},
      {"f.wav", riff(chunk("LIST", "x") + chunk("data", listed))},
      {"g.wav", riff(fmtChunk())},
      {"e.wav.stripped", "ab"},  // finished by an earlier run
  };
  // missing.wav is no input, and f.wav and g.wav are left out because they come from the list.
  const std::vector<Bytes> words = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "missing.wav"};
  batch.settings.skipExisting = true;
  batch.settings.readFormat = true;
  for (unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE(jobs);
    batch.jobs = jobs;
    // Made anew for each round, since a round reads it to its end. The last name has no line end
    // and must still be taken.
    std::FILE* list = listOf("f.wav\ng.wav");
    ASSERT_TRUE(list);
    Names names(words, list, '\n');
    Report report(out, err, true, false, std::nullopt);
    EXPECT_FALSE(runBatch(batch, names, report));
    std::fclose(list);

    // Emptied as it is read, so that the second round's lines do not follow the first's.
    std::vector<Bytes> lines = linesOf(std::exchange(err.bytes, Bytes()));
    ASSERT_FALSE(lines.empty());
    const Bytes summary = lines.back();
    lines.pop_back();
    // The repair of the file refused for its sizes, once, after the files.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), sizesRepaired);
    lines.pop_back();
    // With one job the files are done, and reported, in the order of the
    // names; with more, in any order.
    std::vector<Bytes> failures = {"tamberlo-batch: c.wav: RIFF header not found",
                                   "tamberlo-batch: d.wav: illegal chunk size",
                                   "tamberlo-batch: missing.wav: not found",
                                   "tamberlo-batch: g.wav: data chunk not found (the file ends before a chunk named 'data')"};
    if (jobs > 1) {
      std::sort(lines.begin(), lines.end());
      std::sort(failures.begin(), failures.end());
    }
    EXPECT_EQ(lines, failures);
    // a, b and f are stripped, with 70000 + 0 + 33333 = 103333 bytes; c, d, g and missing fail; e
    // is skipped.
    EXPECT_TRUE(summary.starts_with("tamberlo-batch: 3 stripped, 4 failed, 1 skipped, 103333 bytes in ")) << summary;

    std::vector<Bytes> json = linesOf(std::exchange(out.bytes, Bytes()));
    std::vector<Bytes> order = {"a", "b", "c", "d", "e", "missing", "f", "g"};
    if (jobs > 1) {
      // The lines are alike up to the name, so sorting them sorts by name; in the expected order
      // this moves "missing" behind "g".
      std::sort(json.begin(), json.end());
      std::sort(order.begin(), order.end());
    }
    ASSERT_EQ(json.size(), order.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      EXPECT_TRUE(json[i].starts_with("{\"schema\":2,\"name\":\"" + order[i] + ".wav\"")) << json[i];
    }
    // a.wav comes first in both rounds. Its data starts at 44, behind 12 bytes of RIFF header, 24
    // of format chunk and 8 of data chunk header; 70000 bytes in blocks of 4 are 17500 frames, and
    // 17500 / 44100 gives the duration.
    EXPECT_EQ(json[0].substr(json[0].find("\"outcome\"")),
              "\"outcome\":\"stripped\",\"refusal\":null,\"error\":null,\"data_offset\":44,\"data_size\":70000,"
              "\"format\":{\"format_tag\":1,\"channels\":2,\"sample_rate\":44100,\"bits_per_sample\":16,"
              "\"block_align\":4,\"sub_format\":null,\"byte_rate\":176400,\"valid_bits\":null,\"channel_mask\":null,"
              "\"container_bits\":16,\"ffmpeg_format\":\"s16le\",\"aplay_format\":\"S16_LE\",\"raw_reason\":null,"
              "\"fact_samples\":null,\"frames\":17500,\"duration\":0.396825397,\"length_reason\":null},\"notes\":[]}");

    EXPECT_EQ(disk.outputs(), (std::map<Bytes, Bytes>{
                                  {"a.wav.stripped", data}, {"b.wav.stripped", ""}, {"f.wav.stripped", listed}}));
    // A file system for each job, whatever number of files it serves.
    EXPECT_EQ(disk.made(), jobs);
    // Without this, the second round would find a.wav.stripped in the first round's file system as
    // well and take it for written twice.
    disk.forget();
  }
}

TEST_F(Engine, FailsTheBatchWhoseListCouldNotBeReadToItsEnd) {
  disk.inputs = {{"a.wav", riff(fmtChunk() + chunk("data", "abcd"))}};
  const std::vector<Bytes> words = {"a.wav"};
  std::FILE* list = std::tmpfile();
  ASSERT_TRUE(list);
  // Open for writing only, it fails its first read, as a list on a failing
  // disk does.
  list = std::freopen(nullptr, "wb", list);
  ASSERT_TRUE(list);
  batch.jobs = 2;
  int told = 0;
  // runBatch calls this in its own thread once the jobs are joined, so told needs no lock.
  batch.listFailureLine = [&told](int error) {
    told = error;
    return Bytes("tamberlo-batch: list: the list could not be read to its end");
  };
  Names names(words, list, '\n');
  Report report(out, err, false, false, std::nullopt);
  // No file fails here: the result is false only because runBatch reports the failed list to the
  // report.
  EXPECT_FALSE(runBatch(batch, names, report));
  std::fclose(list);
  // Which error a read from such a stream gives is the system's affair, so only its presence is
  // checked.
  EXPECT_NE(told, 0);
  std::vector<Bytes> lines = linesOf(err.bytes);
  ASSERT_EQ(lines.size(), 2U) << err.bytes;
  // The list's failure is reported before finish, so it stands ahead of the summary.
  EXPECT_EQ(lines[0], "tamberlo-batch: list: the list could not be read to its end");
  EXPECT_TRUE(lines[1].starts_with("tamberlo-batch: 1 stripped, 0 failed, 0 skipped, 4 bytes in ")) << lines[1];
  EXPECT_EQ(disk.outputs(), (std::map<Bytes, Bytes>{{"a.wav.stripped", "abcd"}}));
}

// The directories of an output are made only once its input has been
// walked to its data: a broken input leaves none behind.
TEST_F(Engine, MakesTheOutputsDirectoriesOnlyForAFileToBeStripped) {
  const Bytes data = pattern(1000, 3);
  disk.inputs = {
      {"in/good/a.wav", riff(fmtChunk() + chunk("data", data))},
      {"in/bad/b.wav", riff(fmtChunk() + chunk("data", data)).substr(0, 500)},
      {"in/text/c.wav", "text"},
      {"in/link/d.wav", riff(fmtChunk() + chunk("data", data))},
      {"e.wav", riff(fmtChunk() + chunk("data", data))},
  };
  disk.directories = {"out/in/good", "elsewhere"};
  // A link where a directory is wanted: d.wav must fail rather than be written through it into
  // elsewhere.
  disk.links = {{"out/in/link", "elsewhere"}};
  batch.settings.outputDirectory = Bytes("out");
  // Needed along with outputDirectory: a job takes its place from outputRoot as soon as that is
  // set.
  batch.settings.outputRoot = batch.makeFiles()->openDirectory("out");
  // Drops the file system made just to open the root, so that the checks below see only the job's.
  disk.forget();
  batch.jobs = 1;
  // in/../e.wav is refused by its name before anything is opened, so the plain e.wav after it
  // still gets out/e.wav.stripped.
  const std::vector<Bytes> words = {"in/good/a.wav", "in/bad/b.wav", "in/text/c.wav", "in/link/d.wav",
                                    "in/gone/f.wav", "in/../e.wav", "e.wav"};
  Names names(words, nullptr, '\n');
  Report report(out, err, false, true, std::nullopt);
  EXPECT_FALSE(runBatch(batch, names, report));
  // All of err is compared as one text, which one job makes possible by keeping the order of the
  // names; a line too many fails it as well.
  EXPECT_EQ(err.bytes,
            "tamberlo-batch: in/bad/b.wav: illegal chunk size\n"
            "tamberlo-batch: in/text/c.wav: RIFF header not found\n"
            "tamberlo-batch: in/link/d.wav: directory under the output directory could not be made: Not a directory\n"
            "tamberlo-batch: in/gone/f.wav: not found\n"
            "tamberlo-batch: in/../e.wav: a name with '..' has no place under the output directory\n");
  for (const char* made : {"out/in/bad", "out/in/text", "out/in/gone"}) EXPECT_FALSE(disk.anyHolds(made)) << made;
  EXPECT_EQ(disk.outputs(), (std::map<Bytes, Bytes>{{"out/in/good/a.wav.stripped", data}, {"out/e.wav.stripped", data}}));
}

// Drawn before the first file, with the totals of the names given, and
// never as wide as the terminal.
TEST_F(Engine, DrawsTheProgressLineFromTheStartShortOfTheTerminalsWidth) {
  disk.inputs = {{"a.wav", riff(fmtChunk() + chunk("data", pattern(300000)))},
                 {"b.wav", riff(fmtChunk() + chunk("data", pattern(200000)))}};
  const std::vector<Bytes> words = {"a.wav", "b.wav"};
  batch.jobs = 1;
  // Asked by runBatch before any job starts. The two files come to a little over 500000 bytes with
  // their headers, shown as 0.5 MB.
  batch.sizeOf = [this](const Bytes& name) -> std::optional<std::uint64_t> {
    auto input = disk.inputs.find(name);
    if (input == disk.inputs.end()) return std::nullopt;
    return input->second.size();
  };
  // A view of words, not a copy, so words has to live until the last run is over.
  batch.sizedNames = words;
  for (int columns : {80, 20}) {
    SCOPED_TRACE(columns);
    batch.terminalColumns = [columns] { return columns; };
    Names names(words, nullptr, '\n');
    Report report(out, err, false, false, TerminalEncoding::utf8);
    EXPECT_TRUE(runBatch(batch, names, report));
    const Bytes shown = std::exchange(err.bytes, Bytes());
    // Nothing is copied yet, so the rate is 0.0 and no time left is told. At 20 columns the line
    // is cut to 19 characters, one short of the width.
    const Bytes first = columns == 80 ? "\r0/2 files, 0.0/0.5 MB, 0.0 MB/s\r" : "\r0/2 files, 0.0/0.5 \r";
    EXPECT_TRUE(shown.starts_with(first)) << shown;
    const std::size_t summary = shown.find("tamberlo-batch: 2 stripped, 0 failed, 0 skipped, 500000 bytes in ");
    ASSERT_NE(summary, Bytes::npos) << shown;
    // The summary starts at the left edge, over the progress line, and the check after it allows
    // no line end but the summary's own.
    EXPECT_EQ(shown.substr(summary - 1, 1), "\r") << shown;
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
  }
}

TEST(JobsFor, RunsAsManyJobsAsAskedNamesAndDescriptorsAllow) {
  struct Case {
    unsigned asked;
    std::uint64_t names;
    std::optional<unsigned long> free;  // the descriptors free at the start
    unsigned jobs;
  };
  // With a limit, 4 descriptors are set aside and each job takes 6: 17 free give 13 / 6 = 2 jobs,
  // 15 give 11 / 6 = 1, and 6147 give 6143 / 6 = 1023, one fewer than 6148. With 3 free there is
  // no room by that count, yet one job runs. No names known sets no bound, and 0 asked counts as
  // 1.
  const Case cases[] = {
      {4, 0, std::nullopt, 4},  {4, 100, std::nullopt, 4}, {4, 2, std::nullopt, 2},  {0, 0, std::nullopt, 1},
      {1024, 1, std::nullopt, 1}, {16, 24, 1021, 16},      {16, 24, 17, 2},          {16, 24, 16, 2},
      {16, 24, 15, 1},          {16, 24, 10, 1},           {16, 24, 9, 1},           {16, 24, 3, 1},
      {16, 24, 23, 3},          {16, 0, 5, 1},             {1024, 5000, 6148, 1024}, {1024, 5000, 6147, 1023},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jobsFor(c.asked, c.names, c.free), c.jobs) << c.asked << " " << c.names << " " << c.free.value_or(0);
  }
}

}  // namespace
}  // namespace tamberlo::batch
