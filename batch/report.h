#pragma once

// What the batch tells its user: a line on standard error for each file
// that failed, one JSON line on standard output for each file (--json), a
// summary line at the end and, while it runs, a progress line where
// standard error is a terminal. Lines end in LF. All of it goes through one
// lock, so that the lines of the jobs never interleave, and through the
// gate of the last words (LastWords::enter), so that once a signal's
// summary is due no line is written after it and it counts every line
// written before it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "batch/file_job.h"
#include "batch/json_line.h"
#include "batch/last_words.h"
#include "platform/short_lock.h"
#include "platform/standard_output.h"
#include "platform/terminal_cells.h"

namespace tamberlo::batch {

inline constexpr BytesView programName = "tamberlo-batch";

struct Tally {
  std::uint64_t stripped = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t bytes = 0;  // data bytes in the outputs stripped
};

// The diagnostic for a file that failed, with no line end:
// "tamberlo-batch: NAME: CLASS[: REASON][ (MEANING)]". On a terminal the
// name is shown as tamberlo's console shows names: no byte of it acts.
Bytes failureLine(const FileResult& result, std::optional<TerminalEncoding> terminal);

// The notice for a scratch file that another run left beside an output
// and that was not removed, with no line end: "tamberlo-batch: NAME: a
// scratch file left by another run that may still be writing; left alone",
// or, where its removal failed, "...; not removed: REASON".
Bytes scratchNoticeLine(const ScratchLeftAlone& scratch, std::optional<TerminalEncoding> terminal);

// The line -v writes for a file done, with no line end: the failure line
// for one that failed; "tamberlo-batch: NAME: stripped, N bytes to OUTPUT"
// (OUTPUT "standard output" under -c); "tamberlo-batch: NAME: skipped,
// OUTPUT left as it is".
Bytes doneLine(const FileResult& result, std::optional<TerminalEncoding> terminal);

// The notice for the names that end in .stripped, which are left alone.
Bytes ownOutputsNotice(std::uint64_t names);

// "tamberlo-batch: 3 stripped, 1 failed, 0 skipped, 88200 bytes in 0.01 s",
// and its start, up to " in ".
Bytes summaryLine(const Tally& tally, std::chrono::nanoseconds elapsed);
Bytes summaryStart(const Tally& tally);

// A name as a terminal shows it safely: each byte through the terminal's
// cell rules, every control as a replacement glyph.
Bytes shownOnTerminal(BytesView name, TerminalEncoding encoding);

class Report {
 public:
  // terminal: standard error is a terminal reading that encoding.
  // jsonText: how the JSON lines write text beyond ASCII.
  Report(StandardOutput& out, StandardOutput& err, bool json, bool quiet,
         std::optional<TerminalEncoding> terminal, JsonText jsonText = JsonText::unicode);

  // -v: a line on standard error for each file done, not only for one that
  // failed.
  void setVerbose(bool verbose) { verbose_ = verbose; }

  void fileDone(const FileResult& result);
  // A name that ends in .stripped, an output, left alone: counted for the
  // notice before the summary, and in no other count.
  void leftAlone();
  // ending, when set, tells that a signal is ending the process: a file
  // done from then on is not reported, and its job waits for the end, as
  // the batch's own lines and its summary do. hold and release, when set,
  // keep the ending signals off a thread while it writes a line, so that no
  // signal's summary comes halfway through it.
  void setEnding(bool (*ending)(), void (*hold)() = nullptr, void (*release)() = nullptr) {
    ending_ = ending;
    holdSignals_ = hold;
    releaseSignals_ = release;
  }
  // A line of the batch's own (a list that could not be read), counted as
  // a failure.
  void batchFailed(BytesView line);
  // The notice of the names left alone and the repair of the files refused
  // for their sizes, each where there is any, then the summary, and the
  // progress line's end; once. None of them unless quiet is off.
  void finish(std::chrono::nanoseconds elapsed);

  // The progress line, redrawn in place of the last one: only on a
  // terminal and when not quiet. columns: the terminal's width, 0 when not
  // known.
  bool showsProgress() const { return terminal_ && !quiet_; }
  void drawProgress(BytesView line, int columns);

  Tally tally() const;
  // True when a file, or the batch itself, failed.
  bool anyFailed() const;

  // What a signal that ends the batch has it say.
  LastWords& lastWords() { return lastWords_; }

 private:
  void clearProgress();
  void count(const FileResult& result);  // under the lock
  // Under the lock, around every write: false, with nothing held, once the
  // gate is closed.
  bool openLine();
  void closeLine();
  void waitForTheEnd();

  StandardOutput& out_;
  StandardOutput& err_;
  bool json_;
  JsonText jsonText_;
  bool quiet_;
  std::optional<TerminalEncoding> terminal_;
  mutable ShortLock lock_;
  Tally tally_;
  bool verbose_ = false;
  std::uint64_t leftAlone_ = 0;
  std::uint64_t sizesRefused_ = 0;  // failed for illegalChunkSize
  std::size_t progressWidth_ = 0;  // columns of the progress line now shown
  bool finished_ = false;
  bool batchFailed_ = false;
  LastWords lastWords_;
  bool (*ending_)() = nullptr;
  void (*holdSignals_)() = nullptr;
  void (*releaseSignals_)() = nullptr;
};

}  // namespace tamberlo::batch
