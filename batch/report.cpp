/*
 * Builds the lines that tell the user what became of each file, and writes them from an object
 * that many jobs share. The free functions turn a result or a tally into text without a line end;
 * Report adds the LF and sends diagnostics to err_ and JSON lines to out_. A public method that
 * writes takes lock_, then openLine, writes, and calls closeLine; one that must wait for the end
 * unlocks first. Unless quiet, the tally's text goes to lastWords_ after each file, so that a
 * signal has a current summary to write.
 */
#include "batch/report.h"

#include <charconv>
#include <cstdio>
#include <thread>

#include "batch/json_line.h"

namespace tamberlo::batch {

namespace {

Bytes number(std::uint64_t value) {
  // UINT64_MAX, 18446744073709551615, has 20 digits, so the conversion always fits; the length
  // comes from end, as to_chars writes no terminating null.
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return Bytes(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

Bytes shownOnTerminal(BytesView name, TerminalEncoding encoding) {
  Bytes shown;
  for (std::size_t i = 0; i < name.size();) {
    Cell cell = encoding == TerminalEncoding::utf8 ? terminalCell(name.substr(i)) : eightBitTerminalCell(name.substr(i));
    shown.append(cell.glyph, cell.glyphLength);
    // A step of at least one byte keeps the loop moving should a cell report no length.
    i += cell.length > 0 ? cell.length : 1;
  }
  return shown;
}

Bytes failureLine(const FileResult& result, std::optional<TerminalEncoding> terminal) {
  Bytes line(programName);
  line.append(": ");
  line.append(terminal ? shownOnTerminal(result.name, *terminal) : result.name);
  line.append(": ");
  line.append(refusalText(result.refusal));
  // A code of 0 means no error to name, even where a call is recorded, as for a read that came
  // short.
  if (result.reason.code != 0) {
    line.append(": ");
    line.append(reasonText(result.reason));
  }
  BytesView meaning = refusalMeaning(result.refusal);
  if (!meaning.empty()) {
    line.append(" (");
    line.append(meaning);
    line.push_back(')');
  }
  return line;
}

// The call is tested for null before it is compared. Anything but a failed unlinkat gets the
// cautious wording, as the other run may still be at work.
Bytes scratchNoticeLine(const ScratchLeftAlone& scratch, std::optional<TerminalEncoding> terminal) {
  Bytes line(programName);
  line.append(": ");
  line.append(terminal ? shownOnTerminal(scratch.name, *terminal) : scratch.name);
  // Its lock was had: its writer is gone, only the removal failed.
  if (scratch.why.call && BytesView(scratch.why.call) == "unlinkat") {
    line.append(": a scratch file left by another run; not removed: ");
    line.append(reasonText(scratch.why));
  } else {
    line.append(": a scratch file left by another run that may still be writing; left alone");
  }
  return line;
}

Bytes doneLine(const FileResult& result, std::optional<TerminalEncoding> terminal) {
  if (result.outcome == Outcome::failed) return failureLine(result, terminal);
  auto shown = [&](BytesView name) { return terminal ? shownOnTerminal(name, *terminal) : Bytes(name); };
  Bytes line(programName);
  line.append(": ");
  line.append(shown(result.name));
  // An empty output name stands for standard output, the case under -c.
  const Bytes output = result.output.empty() ? Bytes("standard output") : shown(result.output);
  if (result.outcome == Outcome::stripped) {
    line.append(": stripped, " + number(result.dataSize.value_or(0)) + " bytes to " + output);
  } else {
    line.append(": skipped, " + output + " left as it is");
  }
  return line;
}

Bytes ownOutputsNotice(std::uint64_t names) {
  Bytes line(programName);
  line.append(": ");
  line.append(number(names));
  line.append(names == 1 ? " name that ends in .stripped left alone" : " names that end in .stripped left alone");
  line.append(": outputs are not taken as inputs");
  return line;
}

Bytes summaryStart(const Tally& tally) {
  Bytes line(programName);
  line.append(": ");
  // Ends in an open " in ", so that summaryLine, or the last words on a signal, can add the
  // seconds.
  line.append(number(tally.stripped) + " stripped, " + number(tally.failed) + " failed, " +
              number(tally.skipped) + " skipped, " + number(tally.bytes) + " bytes in ");
  return line;
}

Bytes summaryLine(const Tally& tally, std::chrono::nanoseconds elapsed) {
  char seconds[32];
  // Rounds to hundredths: 3725456 ms is written as 3725.46, and 4 ms as 0.00.
  std::snprintf(seconds, sizeof seconds, "%.2f", std::chrono::duration<double>(elapsed).count());
  return summaryStart(tally) + seconds + " s";
}

Report::Report(StandardOutput& out, StandardOutput& err, bool json, bool quiet,
               std::optional<TerminalEncoding> terminal, JsonText jsonText)
    : out_(out), err_(err), json_(json), jsonText_(jsonText), quiet_(quiet), terminal_(terminal) {
  // A signal before the first file then still has a summary of zeros to write. When quiet the last
  // words are given no text.
  if (!quiet_) lastWords_.update(summaryStart(tally_));
}

void Report::fileDone(const FileResult& result) {
  std::unique_lock<ShortLock> held(lock_);
  // Quiet, and no line to write: nothing for a signal to come halfway
  // through, so the signals are not held off for it, and no summary counts
  // it. Once the batch is ending, its job waits for the end as any does.
  if (quiet_ && !json_ && !verbose_ && result.outcome != Outcome::failed) {
    if (ending_ && ending_()) {
      held.unlock();
      return waitForTheEnd();
    }
    count(result);
    return;
  }
  // Its output may have gone with the signal's removal: the summary the
  // signal writes is the last word.
  if (!openLine()) {
    held.unlock();
    return waitForTheEnd();
  }
  // Counted only once the gate is open: a file whose lines are dropped is in no summary either.
  count(result);
  if (!quiet_) {
    for (const ScratchLeftAlone& scratch : result.scratchLeftAlone) {
      clearProgress();
      writeAll(err_, scratchNoticeLine(scratch, terminal_) + "\n");
    }
  }
  if (result.outcome == Outcome::failed || verbose_) {
    clearProgress();
    writeAll(err_, doneLine(result, terminal_) + "\n");
  }
  if (json_) writeAll(out_, jsonLine(result, jsonText_) + "\n");
  // Updated before closeLine, so that a signal's summary agrees with the lines already written.
  if (!quiet_) lastWords_.update(summaryStart(tally_));
  closeLine();
}

void Report::count(const FileResult& result) {
  switch (result.outcome) {
    case Outcome::stripped:
      ++tally_.stripped;
      tally_.bytes += result.dataSize.value_or(0);
      break;
    case Outcome::skipped: ++tally_.skipped; break;
    case Outcome::failed:
      ++tally_.failed;
      // Also counted in failed; this count only decides whether finish adds the repair, and for
      // how many files.
      if (result.refusal == Refusal::illegalChunkSize) ++sizesRefused_;
      break;
  }
}

void Report::leftAlone() {
  std::lock_guard<ShortLock> held(lock_);
  ++leftAlone_;
}

void Report::batchFailed(BytesView line) {
  std::unique_lock<ShortLock> held(lock_);
  if (!openLine()) {
    held.unlock();
    return waitForTheEnd();
  }
  // Kept apart from the tally, whose failed counts files only; anyFailed looks at both.
  batchFailed_ = true;
  clearProgress();
  writeAll(err_, Bytes(line) + "\n");
  closeLine();
}

void Report::finish(std::chrono::nanoseconds elapsed) {
  std::unique_lock<ShortLock> held(lock_);
  // Tested before the gate, so a second call returns at once and never waits.
  if (finished_) return;
  if (!openLine()) {
    held.unlock();
    return waitForTheEnd();
  }
  finished_ = true;
  clearProgress();
  // In the one gate with the summary: after a signal, its summary alone is
  // said, and it stays the last line.
  if (!quiet_) {
    Bytes lines;
    if (leftAlone_ > 0) lines += ownOutputsNotice(leftAlone_) + "\n";
    if (sizesRefused_ > 0) lines += Bytes(programName) + ": " + sizesRepair(sizesRefused_) + "\n";
    writeAll(err_, lines + summaryLine(tally_, elapsed) + "\n");
  }
  // Done inside the gate, and when quiet too: a signal that comes later adds no second summary.
  lastWords_.closeAfterSummary();
  closeLine();
}

bool Report::openLine() {
  // Signals are held off before the gate is entered, so that none lands on this thread while it is
  // inside. When the gate or ending_ says no, both steps are undone.
  if (holdSignals_) holdSignals_();
  if (lastWords_.enter()) {
    if (!ending_ || !ending_()) return true;
    lastWords_.leave();
  }
  if (releaseSignals_) releaseSignals_();
  return false;
}

void Report::closeLine() {
  // The gate is left before the signals are let in again: one that was pending must not find this
  // thread still inside.
  lastWords_.leave();
  if (releaseSignals_) releaseSignals_();
}

// Called with lock_ released, so that other threads can go on. With no ending_ set, or while it
// says false, this returns at once.
void Report::waitForTheEnd() {
  while (ending_ && ending_()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void Report::drawProgress(BytesView line, int columns) {
  std::lock_guard<ShortLock> held(lock_);
  if (!showsProgress() || finished_ || !openLine()) return;
  // The line is ASCII: a byte is a column.
  if (columns > 1 && line.size() >= static_cast<std::size_t>(columns)) line = line.substr(0, static_cast<std::size_t>(columns) - 1);
  // Back to column 1, the new line over the old, blanks over what is left
  // of a longer one; the line is kept short of the last column, so that
  // the terminal never wraps it.
  Bytes drawn = "\r";
  drawn.append(line);
  // After "12345", a line "123" is followed by two blanks, which cover the old 4 and 5.
  for (std::size_t i = line.size(); i < progressWidth_; ++i) drawn.push_back(' ');
  drawn.push_back('\r');
  progressWidth_ = line.size();
  lastWords_.progressShown(progressWidth_);
  writeAll(err_, drawn);
  closeLine();
}

// Needs the lock and an open line, as it writes to err_. Setting the width to 0 makes a second
// call do nothing and the next drawing add no blanks.
void Report::clearProgress() {
  if (progressWidth_ == 0) return;
  Bytes blank = "\r";
  blank.append(progressWidth_, ' ');
  blank.push_back('\r');
  progressWidth_ = 0;
  lastWords_.progressShown(0);
  writeAll(err_, blank);
}

bool Report::anyFailed() const {
  std::lock_guard<ShortLock> held(lock_);
  return batchFailed_ || tally_.failed > 0;
}

Tally Report::tally() const {
  std::lock_guard<ShortLock> held(lock_);
  return tally_;
}

}  // namespace tamberlo::batch
