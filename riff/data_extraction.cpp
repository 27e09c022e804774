#include "riff/data_extraction.h"

#include <charconv>
#include <cstdint>

namespace tamberlo {

namespace {

// The output name is outside input as much as the input name is: whatever
// stands there is replaced only if it is not a directory and not the input
// itself, and the create neither follows a link nor waits on a FIFO.
std::unique_ptr<OutputFile> replaceOutput(FileSystem& files, BytesView outputName,
                                          const SourceFile& source) {
  EntryKind kind = files.entryKind(outputName);
  if (kind != EntryKind::none && files.isSameFile(outputName, source.file())) return nullptr;
  if (kind == EntryKind::other) files.removeFile(outputName);
  return files.create(outputName);
}

void showPosition(ConsoleOut& console, std::uint64_t position) {
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, position);
  console.moveToColumnOne();
  console.writeText(BytesView(digits, static_cast<std::size_t>(end - digits)));
}

ExitStatus failCopy(FileSystem& files, ConsoleOut& console, BytesView outputName,
                    OutputFile& stripped, BytesView line) {
  console.moveToColumnOne();
  console.writeLine(line);
  // An incomplete stripped file would pass for a good one later.
  stripped.close();
  files.removeFile(outputName);
  return ExitStatus::failure;
}

}  // namespace

ExitStatus extractDataChunk(FileSystem& files, ConsoleOut& console, BytesView name,
                            DataChunk chunk) {
  Bytes outputName(name);
  outputName.append(strippedSuffix);

  std::unique_ptr<OutputFile> stripped = replaceOutput(files, outputName, chunk.source);
  Bytes line(strippedFileLineStart);
  line.append(outputName);
  console.writeLine(line);
  if (!stripped) {
    console.writeLine(notCreatedLine);
    return ExitStatus::failure;
  }
  console.writeLine(workingLine);

  // One block for the whole copy, made once; static so that it can never be
  // missing, and untouched where the system copies without it.
  alignas(4096) static char block[CopyBlockSize];

  std::uint64_t remaining = chunk.size;
  for (;;) {
    // Shown before the test so that the last position shown is where the
    // last block begins, even when exactly one block remains.
    showPosition(console, chunk.source.readPosition());
    std::size_t count = remaining > CopyBlockSize ? CopyBlockSize : static_cast<std::size_t>(remaining);
    if (count > 0) {
      CopyResult result = chunk.source.copyTo(*stripped, count, block);
      if (result == CopyResult::shortRead) {
        return failCopy(files, console, outputName, *stripped, dataChunkNotReadLine);
      }
      if (result == CopyResult::writeFailed) {
        return failCopy(files, console, outputName, *stripped, notWrittenLine);
      }
    }
    remaining -= count;
    if (remaining == 0) break;
  }

  // The completion line promises that every byte is in the file, so the
  // close is checked before it is written.
  if (!stripped->close()) return failCopy(files, console, outputName, *stripped, notWrittenLine);
  console.moveToColumnOne();
  console.writeLine(strippingCompletedLine);
  return ExitStatus::success;
}

}  // namespace tamberlo
