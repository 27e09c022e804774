#pragma once

// Why a file was not stripped: the core's kinds of failure, and those that
// only the batch program has (a name with no place under the output
// directory, an output that another input of the batch has, standard output
// that fails under -c, a directory of -r that cannot be read).

#include <cstdint>

#include "platform/bytes.h"
#include "riff/failure.h"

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
  outputLeadsToInput,
  notWritten,
  standardOutputNotWritten,
  nameOutsideOutputDirectory,
  nameWithoutFile,
  outputDirectoryNotMade,
  sharedOutput,
  directoryNotRead,
};

Refusal refusalOf(FailureKind kind);

// The class in words, as tamberlo's error line has it without its "* Error: "
// and "!": "illegal chunk size", "stripped file could not be created".
BytesView refusalText(Refusal refusal);

// What a refusal means where the class alone does not tell; empty for the
// others.
BytesView refusalMeaning(Refusal refusal);

// The repair of the files refused for their sizes (illegalChunkSize), said
// once for all of them, as the line is long and the same for each.
Bytes sizesRepair(std::uint64_t files);

}  // namespace tamberlo::batch
