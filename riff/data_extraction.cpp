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
std::unique_ptr<OutputFile> replaceOutput(OutputDirectory& directory, const SourceFile& source) {
  EntryKind kind = directory.entryKind();
  if (kind == EntryKind::directory) return nullptr;
  if (kind == EntryKind::other && directory.leadsTo(source.file())) return nullptr;
  std::unique_ptr<OutputFile> stripped = directory.createFile();
  // Dropped, the new file goes with its scratch name, if it has one.
  if (stripped && kind == EntryKind::other && !directory.removeEntry()) return nullptr;
  return stripped;
}

void showPosition(ConsoleOut& console, std::uint64_t position) {
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, position);
  console.moveToColumnOne();
  console.writeText(BytesView(digits, static_cast<std::size_t>(end - digits)));
}

ExitStatus failCopy(ConsoleOut& console, std::unique_ptr<OutputFile>& stripped, BytesView line) {
  console.moveToColumnOne();
  console.writeLine(line);
  // Unpublished, the file goes with its own name, if it has one; the output
  // name is not touched, whoever may have put something there since.
  stripped.reset();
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
                              DataChunk chunk) {
  // Made first, so that it outlives the file written in it.
  std::unique_ptr<OutputDirectory> directory = files.openOutputDirectory(outputName);
  std::unique_ptr<OutputFile> stripped = directory ? replaceOutput(*directory, chunk.source) : nullptr;
  Bytes line(strippedFileLineStart);
  line.append(outputName);
  console.writeLine(line);
  if (!stripped) {
    console.writeLine(notCreatedLine);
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
      CopyResult result = chunk.source.copyTo(*stripped, count, block);
      if (result == CopyResult::shortRead) {
        return failCopy(console, stripped, dataChunkNotReadLine);
      }
      if (result == CopyResult::writeFailed) {
        return failCopy(console, stripped, notWrittenLine);
      }
    }
    remaining -= count;
    if (remaining == 0) break;
  }

  // The completion line promises that every byte is in the file under the
  // output name, so the close and the naming are checked before it is
  // written. Should the name have come to lead to the input meanwhile, it
  // is not taken from the input.
  if (!stripped->close() || directory->leadsTo(chunk.source.file()) || !stripped->publish()) {
    return failCopy(console, stripped, notWrittenLine);
  }
  console.moveToColumnOne();
  console.writeLine(strippingCompletedLine);
  return ExitStatus::success;
}

}  // namespace tamberlo
