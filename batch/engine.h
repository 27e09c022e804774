#pragma once

// The batch: its jobs, each a thread with a file system of its own, take
// names one at a time until none is left; the reports are made as each
// file is done.

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "batch/file_job.h"
#include "batch/names.h"
#include "batch/report.h"

namespace tamberlo::batch {

// The descriptors one job may hold at once: the input, the output's
// directory, the output and its duplicate, and those that reaching a long
// path or making the output tree takes.
inline constexpr unsigned long descriptorsPerJob = 6;
// Room kept beside the descriptors open at the start.
inline constexpr unsigned long descriptorsSpare = 4;
// The fewest one job can strip a file with: the input, the output's
// directory and the output written under a scratch name.
inline constexpr unsigned long descriptorsForOneJob = 3;

// As many jobs as were asked for, as there are names to share, and as the
// descriptors free leave room for (the limit less those open at the start;
// nothing when there is no limit); at least one.
unsigned jobsFor(unsigned asked, std::uint64_t names, std::optional<unsigned long> descriptorsFree);

struct Batch {
  std::function<std::unique_ptr<FileSystem>()> makeFiles;  // one for each job
  JobSettings settings;
  unsigned jobs = 1;
  // The input's size, for the progress line's total; nothing when it cannot
  // be told.
  std::function<std::optional<std::uint64_t>(const Bytes&)> sizeOf;
  std::span<const Bytes> sizedNames;  // the names whose sizes make the total
  std::function<int()> terminalColumns;  // the width of the progress line's terminal
  // The line for a list of names that could not be read to its end, given
  // the system's error.
  std::function<Bytes(int)> listFailureLine;
};

// Runs every name through a job and reports each. True when none failed.
bool runBatch(const Batch& batch, Names& names, Report& report);

}  // namespace tamberlo::batch
