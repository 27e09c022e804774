#pragma once

// The command line of tamberlo-batch, in the conventions of the GNU tools:
// short options that may be bundled (-kq, -j4), long ones that may be
// abbreviated while they stay unique (--out=DIR), options anywhere among
// the files until "--", after which every word is a file. A word "-" is
// standard input, which only --stdout reads.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace tamberlo::batch {

struct Options {
  std::vector<Bytes> files;
  std::optional<Bytes> filesFrom;  // "-" for standard input
  bool nullSeparated = false;
  unsigned jobs = 0;  // 0: as many as the CPUs the process may use
  bool skipExisting = false;
  std::optional<Bytes> outputDirectory;
  bool sync = false;  // each output flushed to the disk before it is named
  bool toStandardOutput = false;
  bool quiet = false;
  bool verbose = false;    // a line for each file done
  bool recursive = false;  // directories among the names walked for WAVE files
  bool json = false;
  bool help = false;
  bool version = false;
};

// The options, or the words of the usage error (without the program's name
// in front) that ends the run with status 2.
struct ParsedOptions {
  Options options;
  Bytes error;  // empty when the words are a valid command line
};

ParsedOptions parseOptions(std::span<const Bytes> words);

// The most jobs one process runs, whatever -j asks for.
inline constexpr unsigned maximumJobs = 1024;

}  // namespace tamberlo::batch
