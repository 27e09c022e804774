#pragma once

// One file of a batch: the same sequence as tamberlo runs (riff/strip_file.h),
// in this process, with the outcome kept for the reports instead of lines
// on a console.

#include <atomic>
#include <cstdint>
#include <optional>

#include "batch/claims.h"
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
};

struct JobSettings {
  bool skipExisting = false;
  std::optional<Bytes> outputDirectory;
  bool windowsNames = false;
  bool readFormat = false;  // the format chunk's fields are wanted
};

// What a job asks of the system beyond its file system.
struct JobCalls {
  // Makes the directories relative (slash-separated) below base, one level
  // at a time, never through a symbolic link; 0 or the system's error.
  int (*makeDirectories)(BytesView base, BytesView relative) = nullptr;
  // True when an entry that is not a directory stands at the name.
  bool (*nonDirectoryAt)(BytesView name) = nullptr;
};

// Strips one file, or skips it or fails it. claims, when given, holds the
// outputs that the batch's inputs have taken; copied, when given, follows
// the data bytes copied so far.
FileResult runJob(FileSystem& files, const JobCalls& calls, const Bytes& name, const JobSettings& settings,
                  OutputClaims* claims = nullptr, std::atomic<std::uint32_t>* copied = nullptr);

// The data chunk of one file to out (--stdout), after the same tests:
// nothing is written to out unless the walk has met the data chunk.
FileResult runStreamJob(FileSystem& files, const Bytes& name, StandardOutput& out);

}  // namespace tamberlo::batch
