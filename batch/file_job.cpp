#include "batch/file_job.h"

#include <cerrno>

#include "batch/captured_lines.h"
#include "batch/output_name.h"
#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"

namespace tamberlo::batch {

namespace {

FileResult failed(FileResult result, Refusal refusal, SystemError reason = {}) {
  result.outcome = Outcome::failed;
  result.refusal = refusal;
  result.reason = reason;
  return result;
}

// The walk's refusal, and why the input could not be opened where that is
// what it was: the walk opens nothing else, and a fresh file system has no
// failure of its own before it.
FileResult walkFailed(FileResult result, FileSystem& files, const CapturedLines& lines) {
  Refusal refusal = refusalOfLine(lines.lastLine());
  return failed(std::move(result), refusal, refusal == Refusal::riffHeaderNotFound ? files.lastError() : SystemError{});
}

// Standard output as the file that the data is copied to: written as it
// comes, with nothing to close or to name.
bool writeWhole(StandardOutput& out, const char* data, std::size_t count) {
  while (count > 0) {
    std::size_t taken = out.write(data, count);
    if (taken == 0) return false;
    data += taken;
    count -= taken;
  }
  return true;
}

}  // namespace

FileResult streamFile(FileSystem& files, const Bytes& name, StandardOutput& out) {
  FileResult result;
  result.name = name;
  if (!entryExists(files, name)) return failed(std::move(result), Refusal::notFound);
  CapturedLines lines;
  ConsoleOut console(lines);
  std::optional<DataChunk> chunk = walkToDataChunk(files, console, name);
  if (!chunk) return walkFailed(std::move(result), files, lines);
  result.dataOffset = chunk->source.offset();
  result.dataSize = chunk->size;
  std::unique_ptr<char[]> block = std::make_unique<char[]>(CopyBlockSize);
  for (std::uint64_t remaining = chunk->size; remaining > 0;) {
    std::size_t count = remaining > CopyBlockSize ? CopyBlockSize : static_cast<std::size_t>(remaining);
    if (!chunk->source.readTo(block.get(), count)) {
      return failed(std::move(result), Refusal::dataChunkNotRead, chunk->source.lastError());
    }
    // Standard output keeps no reason of its own; its write has just left
    // one in errno.
    if (!writeWhole(out, block.get(), count)) return failed(std::move(result), Refusal::notWritten, {"write", errno});
    remaining -= count;
  }
  result.outcome = Outcome::stripped;
  return result;
}

FileResult stripFile(FileSystem& files, const JobCalls& calls, const Bytes& name,
                     const JobSettings& settings, std::atomic<std::uint32_t>* copied) {
  FileResult result;
  result.name = name;
  Bytes directories;
  if (settings.outputDirectory) {
    std::optional<MirroredName> mirrored = mirroredName(*settings.outputDirectory, name, settings.windowsNames);
    if (!mirrored) return failed(std::move(result), Refusal::nameOutsideOutputDirectory);
    result.output = std::move(mirrored->output);
    directories = std::move(mirrored->directories);
  } else {
    result.output = besideName(name);
  }

  // An existing output is a finished one: the output name takes a file only
  // once it is complete. A directory there is no output, and is left for the
  // extraction to refuse as tamberlo does.
  if (settings.skipExisting && calls.nonDirectoryAt(result.output)) {
    result.outcome = Outcome::skipped;
    return result;
  }

  // The run of tamberlo from its existence test on, minus the banner.
  if (!entryExists(files, name)) return failed(std::move(result), Refusal::notFound);
  CapturedLines lines(copied);
  ConsoleOut console(lines);
  std::optional<DataChunk> chunk = walkToDataChunk(files, console, name);
  if (!chunk) return walkFailed(std::move(result), files, lines);
  result.dataOffset = chunk->source.offset();
  result.dataSize = chunk->size;
  if (settings.readFormat && chunk->format) result.format = readWaveFormat(chunk->source, *chunk->format);

  // Made only for a file that is to be stripped, as late as the output's
  // own directory is opened.
  if (!directories.empty()) {
    if (int error = calls.makeDirectories(*settings.outputDirectory, directories)) {
      return failed(std::move(result), Refusal::outputDirectoryNotMade, SystemError{"mkdirat", error});
    }
  }
  SystemError reason;
  if (extractDataChunkTo(files, console, result.output, std::move(*chunk), &reason) != ExitStatus::success) {
    return failed(std::move(result), refusalOfLine(lines.lastLine()), reason);
  }
  result.outcome = Outcome::stripped;
  return result;
}

}  // namespace tamberlo::batch
