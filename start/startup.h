#pragma once

// Start-up of the process, the same for tamberlo and tamberlo-batch on a
// platform: each main calls it first, before anything is opened or written.

#include <vector>

#include "platform/bytes.h"
#include "platform/terminal_cells.h"

namespace tamberlo {

// Readies the process and returns its argument words, the program's own
// name left out: patterns are expanded where the platform leaves that to
// the program, and taken as they come where the shell has done it.
std::vector<Bytes> startProcess(int argc, char** argv);

// How a terminal reads bytes, as the locale says to every program on it.
TerminalEncoding terminalEncoding();

}  // namespace tamberlo
