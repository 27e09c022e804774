#pragma once

// The scratch file that Ctrl-C, Ctrl-Break or a closed console window would
// leave behind is removed before the process ends: one at a time, as the
// tool writes one output at a time.

#include "platform/bytes.h"

namespace tamberlo {

// Makes those console events remove the armed scratch file before the
// process ends as usual. Called once, at start-up.
void removeScratchFileOnConsoleEvents();

// The full path of the scratch file that the events remove, once it exists.
void armRemoval(const Bytes& path);
// Once it has gone (removed, or moved to its final name).
void disarmRemoval();

}  // namespace tamberlo
