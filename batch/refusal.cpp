#include "batch/refusal.h"

#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"

namespace tamberlo::batch {

namespace {

struct LineClass {
  BytesView line;
  Refusal refusal;
};

// The not-found line names the file, so it is told by its two ends.
constexpr BytesView notFoundStart = "* Error: file <";
constexpr BytesView notFoundEnd = "> not found!";

const LineClass lineClasses[] = {
    {riffHeaderNotFoundLine, Refusal::riffHeaderNotFound},
    {illegalChunkSizeLine, Refusal::illegalChunkSize},
    {waveHeaderNotFoundLine, Refusal::waveHeaderNotFound},
    {dataChunkNotFoundLine, Refusal::dataChunkNotFound},
    {dataChunkNotReadLine, Refusal::dataChunkNotRead},
    {notCreatedLine, Refusal::notCreated},
    {notWrittenLine, Refusal::notWritten},
};

}  // namespace

Refusal refusalOfLine(BytesView line) {
  // An error in the copy follows the read positions on their line, with
  // nothing between them on a stream.
  for (const LineClass& known : lineClasses) {
    if (line.ends_with(known.line)) return known.refusal;
  }
  if (line.starts_with(notFoundStart) && line.ends_with(notFoundEnd)) return Refusal::notFound;
  return Refusal::none;
}

BytesView refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::none: return "";
    case Refusal::notFound: return "not found";
    case Refusal::riffHeaderNotFound: return "RIFF header not found";
    case Refusal::illegalChunkSize: return "illegal chunk size";
    case Refusal::waveHeaderNotFound: return "WAVE header not found";
    case Refusal::dataChunkNotFound: return "data chunk not found";
    case Refusal::dataChunkNotRead: return "data chunk could not be read";
    case Refusal::notCreated: return "stripped file could not be created";
    case Refusal::notWritten: return "stripped file could not be written";
    case Refusal::nameOutsideOutputDirectory: return "a name with '..' has no place under the output directory";
    case Refusal::outputDirectoryNotMade: return "directory under the output directory could not be made";
  }
  return "";
}

BytesView refusalMeaning(Refusal refusal) {
  switch (refusal) {
    case Refusal::illegalChunkSize:
      return "truncated, or written to a pipe with its sizes never filled in; if it is whole, "
             "'ffmpeg -i FILE -c copy FIXED.wav' writes it again with its true sizes";
    case Refusal::dataChunkNotFound: return "the file ends before a chunk named 'data'";
    case Refusal::dataChunkNotRead: return "the file shrank or failed while it was read";
    default: return "";
  }
}

}  // namespace tamberlo::batch
