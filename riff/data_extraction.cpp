#include "riff/data_extraction.h"

#include <charconv>
#include <cstdint>

namespace tamberlo {

namespace {

// Everything the copy needs is had before an earlier output is deleted, so
// that a run that cannot write its output leaves the earlier one as it was.
// A directory at the output name is never replaced, and neither is the
// input itself: that is the tool's policy, since the system would let the
// rename at the end replace a link to the input. Anything else is deleted
// now or not at all. Now, and never later: by the end, the name may hold
// another run's finished output. An entry that stays (another user's in a
// sticky directory, a mount point) is not the tool's to write.
bool startOutput(Output& stripped) {
  EntryKind kind = stripped.entryKind();
  if (kind == EntryKind::directory) return false;
  if (kind == EntryKind::other && stripped.leadsToInput()) return false;
  return stripped.start(kind == EntryKind::other);
}

void showPosition(ConsoleOut& console, std::uint64_t position) {
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, position);
  console.moveToColumnOne();
  console.writeText(BytesView(digits, static_cast<std::size_t>(end - digits)));
}

// The output, failed, has taken its file away with it, if it made one; the
// output name is not touched, whoever may have put something there since.
ExitStatus fail(ConsoleOut& console, const Output& stripped, SystemError* reason, BytesView line) {
  console.moveToColumnOne();
  console.writeLine(line);
  if (reason) *reason = stripped.lastError();
  return ExitStatus::failure;
}

}  // namespace

ExitStatus extractDataChunk(FileSystem& files, ConsoleOut& console, BytesView name,
                            DataChunk chunk) {
  Bytes outputName(name);
  outputName.append(strippedSuffix);
  return extractDataChunkTo(files, console, outputName, std::move(chunk));
}

ExitStatus extractDataChunkTo(FileSystem& files, ConsoleOut& console, BytesView outputName,
                              DataChunk chunk, SystemError* reason) {
  Output stripped = files.prepareOutput(outputName, chunk.source.identity());
  bool started = startOutput(stripped);
  Bytes line(strippedFileLineStart);
  line.append(outputName);
  console.writeLine(line);
  if (!started) {
    console.writeLine(notCreatedLine);
    if (reason) *reason = stripped.lastError();
    return ExitStatus::failure;
  }
  console.writeLine(workingLine);

  // One block for the whole copy, made once; static so that it can never be
  // missing, and untouched where the system copies without it. One for each
  // thread, so that several extractions may run at once.
  alignas(4096) static thread_local char block[CopyBlockSize];

  std::uint64_t remaining = chunk.size;
  for (;;) {
    // Shown before the test so that the last position shown is where the
    // last block begins, even when exactly one block remains.
    showPosition(console, chunk.source.readPosition());
    std::size_t count = remaining > CopyBlockSize ? CopyBlockSize : static_cast<std::size_t>(remaining);
    if (count > 0) {
      CopyResult result = chunk.source.copyTo(stripped, count, block);
      if (result == CopyResult::shortRead) return fail(console, stripped, reason, dataChunkNotReadLine);
      if (result == CopyResult::writeFailed) return fail(console, stripped, reason, notWrittenLine);
    }
    remaining -= count;
    if (remaining == 0) break;
  }

  // The completion line promises that every byte is in the file under the
  // output name, so the close and the naming are done before it is written.
  if (!stripped.finish()) return fail(console, stripped, reason, notWrittenLine);
  console.moveToColumnOne();
  console.writeLine(strippingCompletedLine);
  return ExitStatus::success;
}

}  // namespace tamberlo
