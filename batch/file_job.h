#pragma once

// One file of a batch: the same sequence as tamberlo runs (riff/strip_file.h),
// in this process, with the outcome kept for the reports instead of lines
// on a console.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "batch/claims.h"
#include "batch/left_scratch.h"
#include "batch/refusal.h"
#include "batch/wave_format.h"
#include "platform/files.h"
#include "platform/standard_output.h"
#include "platform/system_error.h"

namespace tamberlo::batch {

enum class Outcome { stripped, skipped, failed };

struct FileResult {
  Bytes name;
  Bytes output;  // empty when the name has no output (a refused mapping)
  Outcome outcome = Outcome::failed;
  Refusal refusal = Refusal::none;
  SystemError reason;  // the call that failed and its error, where one did
  // Known once the walk has met the data chunk.
  std::optional<std::uint64_t> dataOffset;
  std::optional<std::uint32_t> dataSize;
  // The format and fact chunks of every part of the file the walk reached.
  FormatFindings layout;
  // The scratch files of its output that other runs left: those left
  // alone, and those removed, their writers gone.
  std::vector<ScratchLeftAlone> scratchLeftAlone;
  std::vector<Bytes> scratchRemoved;
};

struct JobSettings {
  // Skip a file whose output is provably its own: a regular file of its
  // data chunk's size, not the input, and not older than it.
  bool skipExisting = false;
  std::optional<Bytes> outputDirectory;
  // The output directory, held from the batch's start (given whenever
  // outputDirectory is): every output under it is made through the
  // directories below it, never by a path.
  std::shared_ptr<const Directory> outputRoot;
  bool windowsNames = false;
  bool readFormat = false;  // the format chunk's fields are wanted
};

// Strips one file, or skips it or fails it. claims, when given, holds the
// outputs that the batch's inputs have taken; copied, when given, follows
// the data bytes copied so far; leftScratch, when given, clears what other
// runs left beside the output first.
FileResult runJob(FileSystem& files, const Bytes& name, const JobSettings& settings, OutputClaims* claims = nullptr,
                  std::atomic<std::uint32_t>* copied = nullptr, LeftScratchFiles::Job* leftScratch = nullptr);

// The data chunk of one file to out (--stdout), after the same tests:
// nothing is written to out unless the walk has met the data chunk.
FileResult runStreamJob(FileSystem& files, const Bytes& name, StandardOutput& out);
// The same for an input opened already (standard input, named "-").
FileResult runStreamJob(std::unique_ptr<InputFile> input, const Bytes& name, StandardOutput& out);

}  // namespace tamberlo::batch
