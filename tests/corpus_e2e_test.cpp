// WAVE files as other programs write them, from the corpus that
// tests/corpus/make-corpus made with programs packaged in Debian 12: the
// tool must strip the well-formed ones and the repaired ones to exactly the
// audio, and refuse those whose sizes were never filled in or are too large.

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/sha256.h"
#include "tests/tool.h"

namespace tamberlo::test {
namespace {

const std::string corpus = std::string(TAMBERLO_SOURCE_DIR) + "/tests/corpus";

// One row of the manifest: the file, the chunk identifiers the walk must
// report (none when the form size is refused), and either a refusal or the
// read position of the first data byte with the audio's size and SHA-256.
struct CorpusFile {
  std::string name;
  std::vector<std::string> ids;
  bool refused = false;
  std::string position;
  std::size_t size = 0;
  std::string sha256;
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}

std::vector<CorpusFile> manifest() {
  std::vector<CorpusFile> files;
  std::istringstream in(readFile(corpus + "/MANIFEST"));
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    const std::vector<std::string> fields = split(row, '|');
    if (fields.size() != 3) ADD_FAILURE() << "malformed row: " << row;
    if (fields.size() != 3) continue;
    CorpusFile file;
    file.name = fields[0];
    file.ids = split(fields[1], ',');
    if (fields[2] == "refuse") {
      file.refused = true;
    } else {
      std::istringstream outcome(fields[2]);
      std::string word;
      outcome >> word >> file.position >> file.size >> file.sha256;
      EXPECT_EQ(word, "strip") << row;
    }
    files.push_back(file);
  }
  return files;
}

std::string expectedOutput(const CorpusFile& file) {
  std::string out = banner();
  if (!file.ids.empty()) out += lines({waveFound});
  for (const std::string& id : file.ids) out += lines({found(id)});
  if (file.refused) return out + lines({illegalSize});
  return out + startLines(file.name + ".stripped") + completedAfter(file.position);
}

TEST(Corpus, EveryFileGivesItsAudioOrIsRefused) {
  const std::vector<CorpusFile> files = manifest();
  std::vector<std::string> listed;
  for (const CorpusFile& file : files) {
    listed.push_back(file.name);
    TempDir dir;
    writeFile(dir / file.name, readFile(corpus + "/" + file.name));
    ToolRun run = runTool({file.name}, in(dir.path()));
    EXPECT_EQ(run.out, expectedOutput(file)) << file.name;
    EXPECT_EQ(run.err, "") << file.name;
    if (file.refused) {
      EXPECT_EQ(run.status, 1) << file.name;
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{file.name}) << file.name;
    } else {
      EXPECT_EQ(run.status, 0) << file.name;
      const std::string stripped = readFile(dir / (file.name + ".stripped"));
      EXPECT_EQ(stripped.size(), file.size) << file.name;
      EXPECT_EQ(sha256Hex(stripped), file.sha256) << file.name;
    }
  }
  // No file of the corpus goes untested.
  std::vector<std::string> present;
  for (const std::string& entry : entriesOf(corpus)) {
    if (entry.ends_with(".wav")) present.push_back(entry);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, present);
}

TEST(Corpus, Sha256AsSha256sumGivesIt) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding does not fit behind 56 bytes.
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace tamberlo::test
