#pragma once

// The program tamberlo-batch from its command line to its exit status, the
// same on every platform; start-up hands it what only the platform knows.

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "batch/options.h"
#include "batch/report.h"
#include "platform/files.h"
#include "platform/standard_output.h"
#include "platform/terminal_cells.h"

namespace tamberlo::batch {

struct ProgramSystem {
  std::function<std::unique_ptr<FileSystem>()> makeFiles;
  StandardOutput* out = nullptr;
  StandardOutput* err = nullptr;
  // Set when standard error is a terminal, to the way it reads bytes.
  std::optional<TerminalEncoding> terminal;
  // Set when standard output is a terminal, to the way it reads bytes.
  std::optional<TerminalEncoding> outputTerminal;
  // Names that take a backslash and a drive as a Windows name does.
  bool windowsNames = false;
  // The most jobs the platform can make whole or nothing at once.
  unsigned jobLimit = maximumJobs;
  // Called once the report exists and before any job starts: from then on,
  // whatever ends the process removes the outputs in flight and, unless
  // quiet, has the report's last words said.
  std::function<void(Report&, bool quiet)> armEnding;
};

inline constexpr int usageError = 2;

int runProgram(std::span<const Bytes> words, ProgramSystem& system);

}  // namespace tamberlo::batch
