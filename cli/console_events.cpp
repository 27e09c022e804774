/*
 * Turns the events of a strip into console text: whole lines, except for the read positions, which
 * have no line end and overwrite one another in a single row. That open row is the state the calls
 * share: blockStarting marks it in onPositionRow_, and completed or showFailure ends it. On a
 * stream the return to column 1 does nothing, so positions 0 and 65536 come out as 065536.
 */
#include "cli/console_events.h"

#include <charconv>

namespace tamberlo {

namespace {

constexpr BytesView waveHeaderFoundLine = "WAVE header found!";
constexpr BytesView strippedFileLineStart = "Stripped file: ";
constexpr BytesView workingLine = "Working...";
constexpr BytesView strippingCompletedLine = "Stripping completed!";

BytesView errorLine(FailureKind kind) {
  switch (kind) {
    case FailureKind::notFound: break;  // names the file: built by the caller
    case FailureKind::riffHeaderNotFound: return "* Error: RIFF header not found!";
    case FailureKind::illegalChunkSize: return "* Error: illegal chunk size!";
    case FailureKind::waveHeaderNotFound: return "* Error: WAVE header not found!";
    case FailureKind::dataChunkNotFound: return "* Error: data chunk not found!";
    case FailureKind::dataChunkNotRead: return "* Error: data chunk could not be read!";
    // tamberlo makes no directory of its own for the output.
    case FailureKind::notCreated:
    case FailureKind::outputLeadsToInput:
    case FailureKind::outputDirectoryNotMade: return "* Error: stripped file could not be created!";
    case FailureKind::notWritten: return "* Error: stripped file could not be written!";
  }
  // Reached for notFound, which showFailure handles itself before it asks for a line.
  return "";
}

}  // namespace

void ConsoleEvents::waveHeaderFound() { console_.writeLine(waveHeaderFoundLine); }

void ConsoleEvents::chunkFound(const Field& id) {
  Bytes line = "Found chunk: [";
  line.append(view(id));
  line.push_back(']');
  console_.writeLine(line);
}

void ConsoleEvents::outputNamed(BytesView outputName) {
  Bytes line(strippedFileLineStart);
  line.append(outputName);
  console_.writeLine(line);
}

void ConsoleEvents::copyStarted() { console_.writeLine(workingLine); }

void ConsoleEvents::blockStarting(std::uint64_t readPosition, std::uint64_t /*copied*/) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits.
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, readPosition);
  console_.moveToColumnOne();
  console_.writeText(BytesView(digits, static_cast<std::size_t>(end - digits)));
  onPositionRow_ = true;
}

void ConsoleEvents::completed() {
  console_.moveToColumnOne();
  // At 20 characters the line covers even the longest position, so no digits stay visible behind
  // it.
  console_.writeLine(strippingCompletedLine);
  onPositionRow_ = false;
}

void ConsoleEvents::showFailure(const Failure& failure, BytesView name) {
  // Before the first block every event has ended its own line, so no move is due.
  if (onPositionRow_) console_.moveToColumnOne();
  onPositionRow_ = false;
  if (failure.kind != FailureKind::notFound) {
    console_.writeLine(errorLine(failure.kind));
    return;
  }
  Bytes line = "* Error: file <";
  line.append(name);
  line.append("> not found!");
  console_.writeLine(line);
}

}  // namespace tamberlo
