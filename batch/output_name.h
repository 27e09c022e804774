#pragma once

// Where the output of an input goes under an output directory: at the
// input's own relative path, so that a tree of inputs gives the same tree
// of outputs. Beside the input, it goes where strippedName puts it.
//
// Under an output directory the input's name is taken apart at its slashes
// (and, for Windows names, backslashes); empty parts and "." parts are left
// out, so an absolute name loses its leading slash (/data/a.wav goes to
// DIR/data/a.wav.stripped) and ./a.wav goes to DIR/a.wav.stripped. A
// Windows drive C: becomes a directory C. A name with a ".." part is
// refused rather than mapped: no output can then be outside the directory,
// and no two inputs can share an output; so is one with no part left (/, .,
// ./), which has no file name to map. Links in the input's name are never
// followed: the mapping is made of the name's own bytes.

#include <optional>

#include "batch/refusal.h"
#include "platform/bytes.h"

namespace tamberlo::batch {

struct MirroredName {
  Bytes directories;  // the directories to make under the output directory, "" for none
  Bytes output;       // the output name, the output directory in front
  Bytes leaf;         // its last part, made in the last of the directories
};

// Empty for a name that has no place under the output directory.
std::optional<MirroredName> mirroredName(BytesView outputDirectory, BytesView input, bool windowsNames);

// Why mirroredName refuses a name: a ".." part, or no part at all.
Refusal unmappedRefusal(BytesView input, bool windowsNames);

}  // namespace tamberlo::batch
