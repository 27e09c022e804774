#pragma once

// Why a file was not stripped: the classes of tamberlo's own error lines,
// and the two that only the batch program has (a name with no place under
// the output directory, and a directory there that could not be made).

#include "platform/bytes.h"

namespace tamberlo::batch {

enum class Refusal {
  none,
  notFound,
  riffHeaderNotFound,
  illegalChunkSize,
  waveHeaderNotFound,
  dataChunkNotFound,
  dataChunkNotRead,
  notCreated,
  notWritten,
  nameOutsideOutputDirectory,
  outputDirectoryNotMade,
};

// The class that the last line of a run names: the error line it ends
// with, tamberlo's own words. none for any other line.
Refusal refusalOfLine(BytesView line);

// The class in words, as tamberlo's error line has it without its "* Error: "
// and "!": "illegal chunk size", "stripped file could not be created".
BytesView refusalText(Refusal refusal);

// What a refusal means where the class alone does not tell, with the repair
// where there is one; empty for the others.
BytesView refusalMeaning(Refusal refusal);

}  // namespace tamberlo::batch
