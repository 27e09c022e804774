#include "batch/file_job.h"

#include "batch/output_name.h"
#include "riff/strip_file.h"
#include "riff/stripped_name.h"

namespace tamberlo::batch {

namespace {

// What the batch takes of a file's events: where its data lies, its format,
// the bytes copied so far for the progress line; and, once the walk has met
// the data chunk, the output's directories made, and no sooner, so that a
// broken input leaves none.
class JobEvents final : public StripEvents {
 public:
  JobEvents(FileResult& result, std::atomic<std::uint32_t>* copied) : result_(result), copied_(copied) {}

  // Set before the walk: the format is wanted, the directories to make.
  bool readFormat = false;
  const JobCalls* calls = nullptr;
  BytesView base;
  BytesView directories;

  std::optional<Failure> dataChunkMet(DataChunk& chunk) override {
    result_.dataOffset = chunk.source.offset();
    result_.dataSize = chunk.size;
    if (readFormat && chunk.format) result_.format = readWaveFormat(chunk.source, *chunk.format);
    if (!directories.empty()) {
      if (int error = calls->makeDirectories(base, directories)) {
        return Failure{FailureKind::outputDirectoryNotMade, SystemError{"mkdirat", error}};
      }
    }
    return std::nullopt;
  }

  void blockStarting(std::uint64_t /*readPosition*/, std::uint64_t copied) override {
    // One data chunk holds less than 4 GiB, and a word of 32 bits is what
    // every target can share between threads without a lock.
    if (copied_) copied_->store(static_cast<std::uint32_t>(copied), std::memory_order_relaxed);
  }

 private:
  FileResult& result_;
  std::atomic<std::uint32_t>* copied_;
};

FileResult ended(FileResult result, const std::optional<Failure>& failure) {
  if (failure) {
    result.outcome = Outcome::failed;
    result.refusal = refusalOf(failure->kind);
    result.reason = failure->reason;
  } else {
    result.outcome = Outcome::stripped;
  }
  return result;
}

}  // namespace

FileResult runStreamJob(FileSystem& files, const Bytes& name, StandardOutput& out) {
  FileResult result;
  result.name = name;
  JobEvents events(result, nullptr);
  std::optional<Failure> failure = streamFile(files, name, out, events);
  return ended(std::move(result), failure);
}

FileResult runJob(FileSystem& files, const JobCalls& calls, const Bytes& name, const JobSettings& settings,
                  std::atomic<std::uint32_t>* copied) {
  FileResult result;
  result.name = name;
  Bytes directories;
  if (settings.outputDirectory) {
    std::optional<MirroredName> mirrored = mirroredName(*settings.outputDirectory, name, settings.windowsNames);
    if (!mirrored) {
      result.refusal = Refusal::nameOutsideOutputDirectory;
      return result;
    }
    result.output = std::move(mirrored->output);
    directories = std::move(mirrored->directories);
  } else {
    result.output = strippedName(name);
  }

  // An existing output is a finished one: the output name takes a file only
  // once it is complete. A directory there is no output, and is left for the
  // extraction to refuse as tamberlo does.
  if (settings.skipExisting && calls.nonDirectoryAt(result.output)) {
    result.outcome = Outcome::skipped;
    return result;
  }

  JobEvents events(result, copied);
  events.readFormat = settings.readFormat;
  events.calls = &calls;
  if (settings.outputDirectory) events.base = *settings.outputDirectory;
  events.directories = directories;
  std::optional<Failure> failure = stripFile(files, name, result.output, events);
  return ended(std::move(result), failure);
}

}  // namespace tamberlo::batch
