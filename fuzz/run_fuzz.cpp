// Feeds arbitrary bytes through the whole run, from the chunk walk to the
// extraction, with files and console served from memory. The first bytes
// choose the faults the run meets, so the error paths are fuzzed as well as
// the layouts. Every run is checked against what the tool promises: the
// input is never changed, a completion line means the stripped file holds
// exactly the data chunk, and a failure leaves no incomplete file behind.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_sequence.h"
#include "fuzz/fuzz_input.h"
#include "platform/console.h"
#include "platform/memory/file_system.h"
#include "platform/terminal_cells.h"
#include "tests/expected_lines.h"

namespace tamberlo::fuzz {
namespace {

class FakeOutput final : public StandardOutput {
 public:
  explicit FakeOutput(bool failing) : failing_(failing) {}
  Bytes bytes;
  std::size_t write(const char* data, std::size_t count) override {
    if (failing_) return 0;
    // Takes at most 7 bytes a write, so that partial writes are taken.
    std::size_t taken = count < 7 ? count : 7;
    bytes.append(data, taken);
    return taken;
  }
  SystemError lastError() const override { return failing_ ? SystemError{"write", EIO} : SystemError{}; }

 private:
  bool failing_;
};

// A terminal of 80 by 25 that checks what the console output promises it:
// runs that fit their row (marks alone included), no move left from column 1, no byte that acts.
// It records what a terminal would be sent, so the checks on the console
// bytes hold in both modes.
class FakeConsole final : public Console {
 public:
  FakeConsole(bool console, Bytes& sent) : console_(console), sent_(sent) {}
  std::optional<ConsoleState> query() override {
    if (!console_) return std::nullopt;
    return ConsoleState{80, 25, 0};
  }
  Cell cellAt(BytesView text) const override { return terminalCell(text); }
  void draw(BytesView glyphs, int columns) override {
    // A run of combining marks alone covers no column, but it has glyphs and
    // stands in a column of the row like any other.
    if (columns < 0 || (columns == 0 && glyphs.empty())) std::abort();
    if (column_ + std::max(columns, 1) - 1 > 80 || columns > 256) std::abort();
    for (char byte : glyphs) {
      if (byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13 || byte == 27) std::abort();
    }
    column_ += columns;
    sent_.append(glyphs);
  }
  void moveLeft() override {
    if (column_ <= 1) std::abort();
    --column_;
    sent_.push_back('\b');
  }
  void moveToColumnOne() override {
    column_ = 1;
    sent_.push_back('\r');
  }
  void moveToNextRow() override {
    column_ = 1;
    sent_.append("\r\n");
  }
  void beep() override { sent_.push_back('\a'); }
  void finish() override {}

 private:
  bool console_;
  Bytes& sent_;
  int column_ = 1;
};

// A second reading of the layout, written apart from the chunk walk, that
// says what a run without faults must write and extract.
struct Expected {
  Bytes console;
  std::optional<Bytes> data;  // the stripped file on success
};

// Four bytes from position, those past the end taken as zero bytes.
Bytes fieldAt(const Bytes& file, std::uint64_t& position) {
  Bytes field(4, '\0');
  for (std::size_t i = 0; i < 4 && position < file.size(); ++i) field[i] = file[position++];
  return field;
}

std::uint64_t numberAt(const Bytes& file, std::uint64_t& position) {
  const Bytes field = fieldAt(file, position);
  std::uint64_t value = 0;
  for (int i = 3; i >= 0; --i) value = value * 256 + static_cast<unsigned char>(field[i]);
  return value;
}

Bytes digits(std::uint64_t value) { return std::to_string(value); }

Expected expectedRun(const Bytes& file, BytesView name) {
  Expected e;
  e.console = "\r\n" + Bytes(bannerLine) + "\r\n\r\n";
  auto line = [&](BytesView text) { e.console.append(text).append("\r\n"); };
  std::uint64_t at = 0;
  const std::uint64_t length = file.size();
  if (fieldAt(file, at) != "RIFF") return line(test::riffNotFound), e;
  std::uint64_t formSize = numberAt(file, at);
  if (at + formSize > length) return line(test::illegalSize), e;
  if (fieldAt(file, at) != "WAVE") return line(test::waveNotFound), e;
  line(test::waveFound);
  while (at < length) {
    const Bytes id = fieldAt(file, at);
    const std::uint64_t size = numberAt(file, at);
    line(test::found(id));
    if (at + size > length) return line(test::illegalSize), e;
    // An empty data chunk with bytes behind it, past the form's end: audio
    // streamed by a writer that could not fill in the sizes.
    if (id == "data" && size == 0 && length > at && length > 8 + formSize) {
      return line(test::illegalSize), e;
    }
    if (id == "data") {
      line(test::strippedFile(Bytes(name) + ".stripped"));
      line(test::working);
      std::uint64_t shown = 0;
      do {
        e.console += digits(at + 1 + shown);
        shown += 32768;
      } while (shown < size);
      line(test::completed);
      e.data = file.substr(at, size);
      return e;
    }
    at += size + (size & 1);
  }
  line(test::dataNotFound);
  return e;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

int runOne(const std::uint8_t* bytes, std::size_t size) {
  const FuzzInput input = decodeFuzzInput(bytes, size);
  const Bytes name = "in.wav";
  const Bytes outputName = name + ".stripped";

  MemoryFileSystem files;
  files.addFile(name, input.file);
  files.addFile("other.wav", "untouched");
  if (input.earlier == Earlier::file) files.addFile(outputName, "earlier output");
  if (input.earlier == Earlier::directory) files.addDirectory(outputName);
  if (input.earlier == Earlier::special) files.addSpecial(outputName);
  if (input.earlier == Earlier::inputItself) files.addLink(outputName, name);
  files.faults = input.faults;

  FakeOutput out(input.failingOutput);
  FakeConsole terminal(input.consoleMode, out.bytes);
  ConsoleOut console(out, terminal);
  const std::vector<Bytes> words = {name};
  const ExitStatus status = run(words, files, console);

  // The input and every other file stay as they were.
  check(*files.contents(name) == input.file);
  check(*files.contents("other.wav") == "untouched");

  const Bytes* stripped = files.contents(outputName);
  const bool completed = status == ExitStatus::success;
  if (!input.failingOutput) {
    // On a console the line is written from column 1.
    Bytes last = test::lines({test::completed});
    if (input.consoleMode) last.insert(0, 1, '\r');
    check(out.bytes.size() >= 2 && out.bytes.ends_with("\r\n"));
    check(completed == out.bytes.ends_with(last));
  }
  const bool extractionBegan = out.bytes.find(test::strippedFile("")) != Bytes::npos;
  if (!completed && !input.failingOutput && !extractionBegan) {
    // A run that ends before the extraction leaves an earlier output alone.
    if (input.earlier == Earlier::file) check(stripped && *stripped == "earlier output");
    if (input.earlier == Earlier::none) check(files.entries.count(outputName) == 0);
  }
  // An earlier entry that cannot be deleted is neither written through nor
  // replaced, and one is not deleted for an output that cannot be created:
  // the run fails and leaves it as it was.
  const bool earlierStays = (input.faults.failRemove || input.faults.failCreate) &&
                            (input.earlier == Earlier::file || input.earlier == Earlier::special);
  if (input.faults.failCreate && extractionBegan && !input.failingOutput) {
    check(out.bytes.ends_with(test::lines({test::notCreated})));
  }
  if (earlierStays) {
    check(!completed);
    if (input.earlier == Earlier::file) check(stripped && *stripped == "earlier output");
  }
  if (!completed && extractionBegan && !earlierStays && input.earlier != Earlier::inputItself &&
      input.earlier != Earlier::directory) {
    // A failed extraction leaves no stripped file.
    check(files.entries.count(outputName) == 0);
  }
  if (input.earlier == Earlier::directory) check(files.entryKind(outputName) == EntryKind::directory);
  // Whatever the run met, the file it wrote is gone or has become the output.
  check(files.scratchFiles().empty());

  const bool faultless = !input.faults.failOpenForReading && input.faults.readableUpTo == UINT64_MAX &&
                         !input.faults.failCreate && !input.faults.failClose &&
                         input.faults.writableUpTo == UINT64_MAX && !input.faults.failPublish && !earlierStays &&
                         (input.earlier == Earlier::none || input.earlier == Earlier::file);
  if (faultless) {
    const Expected expected = expectedRun(input.file, name);
    check(completed == expected.data.has_value());
    if (completed) check(stripped && *stripped == *expected.data);
    if (!input.consoleMode && !input.failingOutput) check(out.bytes == expected.console);
  } else if (completed) {
    // Faults may stop a run, never change what a completed one extracted:
    // a read that falls short of the file's length is an error wherever it
    // happens.
    const Expected expected = expectedRun(input.file, name);
    check(expected.data && stripped && *stripped == *expected.data);
  }
  return 0;
}

}  // namespace tamberlo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tamberlo::fuzz::runOne(data, size);
}
