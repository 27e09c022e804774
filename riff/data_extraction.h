#pragma once

// Writes the data chunk's bytes, and nothing else, to the input's name
// followed by ".stripped", showing the read position while it copies.

#include <cstddef>

#include "cli/console_out.h"
#include "cli/exit_status.h"
#include "platform/files.h"
#include "riff/chunk_walk.h"

namespace tamberlo {

inline constexpr std::size_t CopyBlockSize = 32768;

inline constexpr BytesView strippedSuffix = ".stripped";
inline constexpr BytesView strippedFileLineStart = "Stripped file: ";
inline constexpr BytesView workingLine = "Working...";
inline constexpr BytesView strippingCompletedLine = "Stripping completed!";
inline constexpr BytesView notCreatedLine = "* Error: stripped file could not be created!";
inline constexpr BytesView notWrittenLine = "* Error: stripped file could not be written!";

// Ends the run: success only when every data byte is in the stripped file,
// the input's name followed by ".stripped".
ExitStatus extractDataChunk(FileSystem& files, ConsoleOut& console, BytesView name,
                            DataChunk chunk);

// The same, to an output name of the caller's choice. reason, when given,
// receives why a failed run failed: the system call and its error.
ExitStatus extractDataChunkTo(FileSystem& files, ConsoleOut& console, BytesView outputName,
                              DataChunk chunk, SystemError* reason = nullptr);

}  // namespace tamberlo
