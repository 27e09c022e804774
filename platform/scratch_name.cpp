#include "platform/scratch_name.h"

#include <algorithm>

namespace tamberlo {

namespace {

constexpr std::size_t fullDigits = 16;
constexpr std::size_t fewestDigits = 8;
// The two dots and the digits.
constexpr std::size_t frame = 2 + fullDigits;

}  // namespace

Bytes scratchName(BytesView leaf, std::uint64_t random, std::size_t room) {
  Bytes name(1, '.');
  std::size_t digits = fullDigits;
  if (room > frame) {
    name.append(leaf.substr(0, std::min(leaf.size(), room - frame)));
    name.push_back('.');
  } else {
    // Too little room for any of the last part: the digits alone, as many
    // as fit, but never so few that a clash becomes likely.
    digits = std::clamp<std::size_t>(room > 0 ? room - 1 : 0, fewestDigits, fullDigits);
  }
  for (std::size_t i = 0; i < digits; ++i) {
    name.push_back("0123456789abcdef"[(random >> (60 - 4 * i)) & 15]);
  }
  return name;
}

BytesView scratchOwnerPart(BytesView leaf) { return leaf.substr(0, directoryEntryRoom - frame); }

std::optional<BytesView> scratchOwnerPartOfName(BytesView name) {
  if (name.size() < frame + 1 || name.size() > directoryEntryRoom || name.front() != '.') return std::nullopt;
  std::size_t dot = name.size() - fullDigits - 1;
  if (name[dot] != '.') return std::nullopt;
  for (char digit : name.substr(dot + 1)) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return std::nullopt;
  }
  return name.substr(1, dot - 1);
}

std::size_t windowsScratchNameRoom(std::size_t directoryLength, std::size_t leafLength) {
  std::size_t room = directoryLength < windowsLongestPath ? windowsLongestPath - directoryLength : 0;
  return std::min(directoryEntryRoom, std::max(room, leafLength));
}

}  // namespace tamberlo
