#pragma once

// The existence test that a name passes before anything is opened.

#include "platform/bytes.h"
#include "platform/files.h"

namespace tamberlo {

// True when a directory search for name, taken as a pattern, yields an entry
// that is neither a system entry nor one of the other kinds that hold no user
// data.
bool entryExists(FileSystem& files, BytesView name);

}  // namespace tamberlo
