#pragma once

// One file stripped from its name to its output, the same for tamberlo and
// for each file of tamberlo-batch: the existence test, the chunk walk, then
// the copy of the data chunk. What happens is told to events as it
// happens; how it ended is the value returned.

#include <optional>

#include "platform/files.h"
#include "platform/standard_output.h"
#include "riff/failure.h"
#include "riff/strip_events.h"

namespace tamberlo {

// Nothing when every data byte is in the file under outputName, or the
// events found it there already. Nothing of the output name is touched
// before the walk has met the data chunk. The output is made where the
// events' verdict places it, when it holds a directory; else at outputName.
std::optional<Failure> stripFile(FileSystem& files, BytesView name, BytesView outputName, StripEvents& events);

// The same, with the data chunk handed to out instead of a file; nothing is
// written to out before the walk has met it.
std::optional<Failure> streamFile(FileSystem& files, BytesView name, StandardOutput& out, StripEvents& events);
// The same for a file opened already (standard input), which has no name to
// test for.
std::optional<Failure> streamFile(std::unique_ptr<InputFile> input, StandardOutput& out, StripEvents& events);

}  // namespace tamberlo
