#include "batch/file_job.h"

#include "batch/output_name.h"
#include "riff/strip_file.h"
#include "riff/stripped_name.h"

namespace tamberlo::batch {

namespace {

// What the batch takes of a file's events: where its data lies, its format,
// the bytes copied so far for the progress line; and, once the walk has met
// the data chunk, the output's directories made and held, and no sooner, so
// that a broken input leaves none.
class JobEvents final : public StripEvents {
 public:
  // directories: those to make below settings' output directory, "" for
  // none; leaf: the output's last part there.
  // files: null for a stream job, which neither makes nor looks at outputs.
  JobEvents(FileSystem* files, FileResult& result, const JobSettings& settings, BytesView directories,
            BytesView leaf, OutputClaims* claims, std::atomic<std::uint32_t>* copied,
            LeftScratchFiles::Job* leftScratch = nullptr)
      : files_(files),
        result_(result),
        settings_(settings),
        directories_(directories),
        leaf_(leaf),
        claims_(claims),
        copied_(copied),
        leftScratch_(leftScratch) {}

  void chunkPlaced(const Field& id, std::uint32_t size, SourceFile& source) override {
    if (settings_.readFormat) result_.layout.take(view(id), source, ChunkPlace{source.offset(), size}, false);
  }

  Verdict dataChunkMet(DataChunk& chunk) override {
    result_.dataOffset = chunk.source.offset();
    result_.dataSize = chunk.size;
    // The chunks behind the data too, and before any verdict on the file, so
    // that one skipped has its format as well.
    if (settings_.readFormat) {
      result_.layout.takeChunksAfter(chunk.source, chunk.source.offset() + chunk.size + (chunk.size & 1U));
    }
    if (claims_) {
      switch (claims_->claim(result_.output, chunk.source.identity())) {
        case OutputClaims::Answer::claimed: break;
        case OutputClaims::Answer::sameInput: skipped = true; return done();
        // The batch's own refusal, which sharedOutput tells.
        case OutputClaims::Answer::anotherInputs: sharedOutput = true; return failing(Failure{});
      }
    }
    OutputPlace place{nullptr, result_.output};
    if (settings_.outputDirectory) {
      place = {settings_.outputRoot.get(), leaf_};
      if (!directories_.empty()) {
        held_ = files_->directoriesBelow(*settings_.outputRoot, directories_);
        if (!held_) return failing(Failure{FailureKind::outputDirectoryNotMade, files_->lastError()});
        place.directory = held_.get();
      }
    }
    // Before the skip: a finished output may have a scratch file beside it
    // that a run ended before its rename left.
    if (leftScratch_) {
      leftScratch_->clearFor(*files_, place, result_.output, result_.scratchLeftAlone, result_.scratchRemoved);
    }
    // A file left alone is reported with its data and its format, so that
    // a resumed batch's lines tell how to play every output.
    if (settings_.skipExisting && finishedAt(place, chunk)) {
      skipped = true;
      return done();
    }
    // With no directory held, beside the input, the output goes by its
    // name, as tamberlo's does.
    return {std::nullopt, false, place};
  }

  // Set when the file ended in the batch's own verdict.
  bool skipped = false;
  bool sharedOutput = false;

  void blockStarting(std::uint64_t /*readPosition*/, std::uint64_t copied) override {
    // One data chunk holds less than 4 GiB, and a word of 32 bits is what
    // every target can share between threads without a lock.
    if (copied_) copied_->store(static_cast<std::uint32_t>(copied), std::memory_order_relaxed);
  }

 private:
  static Verdict done() { return {std::nullopt, true, {}}; }
  static Verdict failing(Failure failure) { return {failure, false, {}}; }

  // An output is this input's, finished, only when it is a regular file
  // (not a link, which may lead anywhere, nor a FIFO), of the data chunk's
  // size, and written since the input last changed. The input itself never
  // has that size: its headers come on top. Anything else at the name is
  // replaced as by any strip.
  bool finishedAt(const OutputPlace& place, const DataChunk& chunk) {
    std::optional<RegularFile> standing = files_->regularFileAt(place);
    return standing && standing->size == chunk.size && standing->modified >= chunk.source.modified();
  }

  FileSystem* files_;
  FileResult& result_;
  const JobSettings& settings_;
  BytesView directories_;
  BytesView leaf_;
  OutputClaims* claims_;
  std::atomic<std::uint32_t>* copied_;
  LeftScratchFiles::Job* leftScratch_;
  std::unique_ptr<Directory> held_;  // the output's directory below the output directory
};

// An empty name is no file, though a call of the system may take it for the
// current directory: refused before anything is opened.
const Failure emptyName{FailureKind::notFound, {}};

FileResult ended(FileResult result, const std::optional<Failure>& failure, const JobEvents* events = nullptr) {
  if (events && events->skipped) {
    result.outcome = Outcome::skipped;
  } else if (events && events->sharedOutput) {
    result.outcome = Outcome::failed;
    result.refusal = Refusal::sharedOutput;
  } else if (failure) {
    result.outcome = Outcome::failed;
    result.refusal = refusalOf(failure->kind);
    result.reason = failure->reason;
  } else {
    result.outcome = Outcome::stripped;
  }
  return result;
}

}  // namespace

namespace {

// Neither a format nor a directory: the data goes on as it comes. files is
// not used once the input is open.
template <typename Stream>
FileResult streamed(FileSystem* files, const Bytes& name, Stream stream) {
  FileResult result;
  result.name = name;
  const JobSettings settings;
  JobEvents events(files, result, settings, "", "", nullptr, nullptr);
  std::optional<Failure> failure = stream(events);
  result = ended(std::move(result), failure, &events);
  // -c writes no file: what fails to be written is standard output.
  if (result.refusal == Refusal::notWritten) result.refusal = Refusal::standardOutputNotWritten;
  return result;
}

}  // namespace

FileResult runStreamJob(FileSystem& files, const Bytes& name, StandardOutput& out) {
  return streamed(&files, name, [&](JobEvents& events) {
    return name.empty() ? emptyName : streamFile(files, name, out, events);
  });
}

FileResult runStreamJob(std::unique_ptr<InputFile> input, const Bytes& name, StandardOutput& out) {
  return streamed(nullptr, name, [&](JobEvents& events) { return streamFile(std::move(input), out, events); });
}

FileResult runJob(FileSystem& files, const Bytes& name, const JobSettings& settings, OutputClaims* claims,
                  std::atomic<std::uint32_t>* copied, LeftScratchFiles::Job* leftScratch) {
  FileResult result;
  result.name = name;
  if (name.empty()) return ended(std::move(result), emptyName);
  Bytes directories, leaf;
  if (settings.outputDirectory) {
    std::optional<MirroredName> mirrored = mirroredName(*settings.outputDirectory, name, settings.windowsNames);
    if (!mirrored) {
      result.refusal = unmappedRefusal(name, settings.windowsNames);
      return result;
    }
    result.output = std::move(mirrored->output);
    directories = std::move(mirrored->directories);
    leaf = std::move(mirrored->leaf);
  } else {
    result.output = strippedName(name);
  }

  JobEvents events(&files, result, settings, directories, leaf, claims, copied, leftScratch);
  std::optional<Failure> failure = stripFile(files, name, result.output, events);
  return ended(std::move(result), failure, &events);
}

}  // namespace tamberlo::batch
