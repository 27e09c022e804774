#include "batch/file_job.h"

#include "batch/captured_lines.h"
#include "batch/output_name.h"
#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"

namespace tamberlo::batch {

namespace {

FileResult failed(FileResult result, Refusal refusal, SystemReason reason = {}) {
  result.outcome = Outcome::failed;
  result.refusal = refusal;
  result.reason = reason;
  return result;
}

// Where a call failed, the error it left; none for a refusal of what the
// file holds.
SystemReason reasonFor(Refusal refusal) {
  switch (refusal) {
    case Refusal::riffHeaderNotFound:  // when the input could not be opened
    case Refusal::dataChunkNotRead:
    case Refusal::notCreated:
    case Refusal::notWritten:
      return lastSystemReason();
    default:
      return {};
  }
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
  clearSystemReason();
  if (!entryExists(files, name)) return failed(std::move(result), Refusal::notFound);
  CapturedLines lines;
  ConsoleOut console(lines);
  std::optional<DataChunk> chunk = walkToDataChunk(files, console, name);
  if (!chunk) {
    Refusal refusal = refusalOfLine(lines.lastLine());
    return failed(std::move(result), refusal, reasonFor(refusal));
  }
  result.dataOffset = chunk->source.offset();
  result.dataSize = chunk->size;
  std::unique_ptr<char[]> block = std::make_unique<char[]>(CopyBlockSize);
  for (std::uint64_t remaining = chunk->size; remaining > 0;) {
    std::size_t count = remaining > CopyBlockSize ? CopyBlockSize : static_cast<std::size_t>(remaining);
    clearSystemReason();
    if (!chunk->source.readTo(block.get(), count)) {
      return failed(std::move(result), Refusal::dataChunkNotRead, lastSystemReason());
    }
    if (!writeWhole(out, block.get(), count)) return failed(std::move(result), Refusal::notWritten, lastSystemReason());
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
  clearSystemReason();
  if (!entryExists(files, name)) return failed(std::move(result), Refusal::notFound);
  CapturedLines lines(copied);
  ConsoleOut console(lines);
  std::optional<DataChunk> chunk = walkToDataChunk(files, console, name);
  if (!chunk) {
    Refusal refusal = refusalOfLine(lines.lastLine());
    return failed(std::move(result), refusal, reasonFor(refusal));
  }
  result.dataOffset = chunk->source.offset();
  result.dataSize = chunk->size;
  if (settings.readFormat && chunk->format) result.format = readWaveFormat(chunk->source, *chunk->format);

  // Made only for a file that is to be stripped, as late as the output's
  // own directory is opened.
  if (!directories.empty()) {
    if (int error = calls.makeDirectories(*settings.outputDirectory, directories)) {
      return failed(std::move(result), Refusal::outputDirectoryNotMade, SystemReason{error});
    }
  }
  clearSystemReason();
  if (extractDataChunkTo(files, console, result.output, std::move(*chunk)) != ExitStatus::success) {
    Refusal refusal = refusalOfLine(lines.lastLine());
    return failed(std::move(result), refusal, reasonFor(refusal));
  }
  result.outcome = Outcome::stripped;
  return result;
}

}  // namespace tamberlo::batch
