#pragma once

// Runs tamberlo-batch, built beside the tool, through the tool's runner (a
// qemu-user in front of it stays in front of it).

#include <string>
#include <vector>

#include "tests/tool.h"

namespace tamberlo::test {

inline std::vector<std::string> batchCommand() {
  std::vector<std::string> command = toolCommand();
  std::string& program = command.back();
  std::size_t slash = program.rfind('/');
  const bool exe = program.ends_with(".exe");
  program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "tamberlo-batch";
  if (exe) program += ".exe";
  return command;
}

inline ToolRun runBatch(const std::vector<std::string>& args, ToolOptions options = {}) {
  options.command = batchCommand();
  return runTool(args, options);
}

}  // namespace tamberlo::test
