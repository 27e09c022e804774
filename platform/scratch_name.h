#pragma once

// The name of the scratch file that an output is written under beside its
// final name, where the system gives no unnamed files. One rule for every platform; the
// randomness comes from the caller, so that the rule makes no system call.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/bytes.h"

namespace tamberlo {

// The most bytes a directory entry may hold, on every filesystem the tool
// writes to.
inline constexpr std::size_t directoryEntryRoom = 255;

// A dot, the output's last part, a dot and 16 hex digits of random: hidden
// in a listing, telling what it belongs to, and unique by chance (the
// caller creates it exclusively and tries again when it is taken). The
// result is at most room bytes long: the last part is shortened first, and
// where room is less than 18 bytes it is left out and fewer digits are
// used, down to 8. So a room of the output's own last part, or more, gives a
// name that fits wherever the output name fits.
Bytes scratchName(BytesView leaf, std::uint64_t random, std::size_t room);

// The part of an output's last part that its scratch names hold, where the
// room is a directory entry's (as on POSIX systems): the start that fits
// beside the two dots and the 16 digits.
BytesView scratchOwnerPart(BytesView leaf);
// The same part, read back from a name that follows the rule with that room:
// nothing for a name that does not (a dot, at least one byte, a dot, 16
// lowercase hex digits). A scratch name of leaf gives scratchOwnerPart(leaf).
std::optional<BytesView> scratchOwnerPartOfName(BytesView name);

// The longest path the Windows file functions take: MAX_PATH (260) less the
// terminating zero. Counted from MAX_PATH itself, every output path of 242
// to 259 bytes would get a scratch path one byte too long for Windows, which
// Wine, taking 260, would never show.
inline constexpr std::size_t windowsLongestPath = 259;

// The room for a scratch name on Windows, beside an output whose directory
// part is directoryLength bytes long (the longer of the path as given and
// as a full path) and whose last part is leafLength bytes: what the longest
// path leaves beside the directory, never more than a directory entry holds
// and never less than the last part itself. A scratch path then fits
// wherever the output path fits, so the copy is never made for nothing.
std::size_t windowsScratchNameRoom(std::size_t directoryLength, std::size_t leafLength);

}  // namespace tamberlo
