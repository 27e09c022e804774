#pragma once

// The rule for an output's name: the input's last part followed by
// ".stripped", in the input's directory or in one the caller chooses.

#include "platform/bytes.h"

namespace tamberlo {

inline constexpr BytesView strippedSuffix = ".stripped";

// song.wav gives song.wav.stripped, music/take1 gives music/take1.stripped:
// nothing of the name is changed, its directory stays in front.
inline Bytes strippedName(BytesView input) {
  Bytes output(input);
  output.append(strippedSuffix);
  return output;
}

}  // namespace tamberlo
