#pragma once

#include "platform/bytes.h"
#include "platform/output.h"

namespace tamberlo {

// The output for path (which holds no zero byte) on Windows, copied from
// the input of that identity: written under a scratch name in the output's
// directory, which it leaves for the output name once complete. It has
// failed already when the directory is missing or no directory, or when the
// last part is longer than a directory entry holds. synced: see Output.
Output prepareWindowsOutput(Bytes path, const FileIdentity& input, bool synced);

}  // namespace tamberlo
