#pragma once

#include "platform/bytes.h"

namespace tamberlo {

// True when name matches pattern, byte for byte: * stands for any run of
// bytes, ? for any one byte, and every other byte, [ and \ included, for
// itself.
bool matchesPattern(BytesView pattern, BytesView name);

inline bool hasWildcard(BytesView name) { return name.find_first_of("*?") != BytesView::npos; }

}  // namespace tamberlo
