/*
 * Turns the causes of a failed file into the words a user reads. refusalOf translates a
 * FailureKind into the batch's wider Refusal, refusalText names the refusal, refusalMeaning adds
 * an explanation where there is one, and sizesRepair words the advice for files refused for their
 * sizes. The functions keep no state, and the views they return point to string literals, so they
 * stay valid for the whole run.
 */
#include "batch/refusal.h"

#include <string>

namespace tamberlo::batch {

// Some refusals have no FailureKind behind them, such as directoryNotRead and sharedOutput, and so
// never come from here.
Refusal refusalOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::notFound: return Refusal::notFound;
    case FailureKind::riffHeaderNotFound: return Refusal::riffHeaderNotFound;
    case FailureKind::illegalChunkSize: return Refusal::illegalChunkSize;
    case FailureKind::waveHeaderNotFound: return Refusal::waveHeaderNotFound;
    case FailureKind::dataChunkNotFound: return Refusal::dataChunkNotFound;
    case FailureKind::dataChunkNotRead: return Refusal::dataChunkNotRead;
    case FailureKind::notCreated: return Refusal::notCreated;
    case FailureKind::outputLeadsToInput: return Refusal::outputLeadsToInput;
    case FailureKind::notWritten: return Refusal::notWritten;
    case FailureKind::outputDirectoryNotMade: return Refusal::outputDirectoryNotMade;
  }
  // Reached only by a value without a case above. Since none means no refusal, a new FailureKind
  // needs its own case, or its failure would lose its reason.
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
    case Refusal::directoryNotRead: return "directory could not be read";
    case Refusal::notCreated: return "stripped file could not be created";
    case Refusal::outputLeadsToInput: return "the output name leads to the input";
    case Refusal::notWritten: return "stripped file could not be written";
    case Refusal::standardOutputNotWritten: return "standard output could not be written";
    case Refusal::nameOutsideOutputDirectory: return "a name with '..' has no place under the output directory";
    case Refusal::nameWithoutFile: return "no file name to map under the output directory";
    case Refusal::outputDirectoryNotMade: return "directory under the output directory could not be made";
    case Refusal::sharedOutput: return "another input of the batch has the same output";
  }
  return "";
}

// Empty for the refusals that have no further explanation, so a caller has to allow for an empty
// view.
BytesView refusalMeaning(Refusal refusal) {
  switch (refusal) {
    case Refusal::dataChunkNotFound: return "the file ends before a chunk named 'data'";
    case Refusal::dataChunkNotRead: return "the file shrank or failed while it was read";
    default: return "";
  }
}

// The text has neither the program's name in front nor a line feed behind; runProgram's
// single-file path adds both itself. FILE and FIXED.wav are printed as they stand, not replaced by
// real names.
Bytes sizesRepair(std::uint64_t files) {
  // Only a count of exactly 1 takes the singular; 3 begins "3 files refused for their sizes".
  if (files == 1) {
    return "1 file refused for its sizes is truncated, or was written to a pipe with its sizes never filled in; "
           "if it is whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes it again with its true sizes";
  }
  return std::to_string(files) +
         " files refused for their sizes are truncated, or were written to a pipe with their sizes never filled in; "
         "if whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes each again with its true sizes";
}

}  // namespace tamberlo::batch
