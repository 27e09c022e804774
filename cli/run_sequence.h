#pragma once

// The frame of every run: banner, file name, then the one file stripped,
// with each of its events and its failure drawn as console lines.

#include <span>

#include "cli/console_out.h"
#include "cli/exit_status.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace tamberlo {

// The banner is part of what the tool writes, byte for byte, and stays as
// it is from release to release; the release's own version is the one that
// tamberlo-batch --version, the manual pages and the packages name.
inline constexpr BytesView bannerLine = "Tamberlo v1.02b - raw sample data out of RIFF WAVE files";
inline constexpr BytesView usageLine = "Usage: Tamberlo <FileName>";

// The whole run, from the banner to the last line. Every file it opens is
// closed again when it returns.
ExitStatus run(std::span<const Bytes> words, FileSystem& files, ConsoleOut& console);

void showBanner(ConsoleOut& console);

// Joins the argument words with single blanks; a name that begins with a
// double quote loses its first and its last byte.
Bytes fileNameFromArguments(std::span<const Bytes> words);

// Ends the process. Called with nothing left open.
[[noreturn]] void endRun(ExitStatus status);

}  // namespace tamberlo
