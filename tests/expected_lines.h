#pragma once

// The lines the tool writes, as the tests expect them byte for byte: each
// text once, so that a changed message is changed in one place. The texts
// carry no line end; lines() adds CR LF.

#include <string>

#include "tests/lines.h"
#include "tests/wav.h"

namespace tamberlo::test {

inline const std::string usageLine = "Usage: Tamberlo <FileName>";
inline const std::string waveFound = "WAVE header found!";
inline const std::string working = "Working...";
inline const std::string completed = "Stripping completed!";

inline const std::string riffNotFound = "* Error: RIFF header not found!";
inline const std::string waveNotFound = "* Error: WAVE header not found!";
inline const std::string illegalSize = "* Error: illegal chunk size!";
inline const std::string dataNotFound = "* Error: data chunk not found!";
inline const std::string dataNotRead = "* Error: data chunk could not be read!";
inline const std::string notCreated = "* Error: stripped file could not be created!";
inline const std::string notWritten = "* Error: stripped file could not be written!";

inline std::string notFound(const std::string& name) { return "* Error: file <" + name + "> not found!"; }
inline std::string found(const std::string& id) { return "Found chunk: [" + id + "]"; }
inline std::string strippedFile(const std::string& outputName) { return "Stripped file: " + outputName; }

// The walk of a file that holds a format chunk and then the data chunk.
inline const std::string walkLines = lines({waveFound, found("fmt "), found("data")});

// What the extraction writes before its first position.
inline std::string startLines(const std::string& outputName) {
  return lines({strippedFile(outputName), working});
}

// The last position shown and the completion line that follows it.
inline std::string completedAfter(const std::string& positions) { return positions + completed + "\r\n"; }

// Empty chunks whose lines fill a pipe of one page, and the walk's lines up
// to their end: a tool whose standard output is such a pipe, read late, is
// then held up in the walk, before the extraction begins.
struct PipeFillingChunks {
  std::string chunks;
  std::string walk;
};
inline PipeFillingChunks pipeFillingChunks() {
  PipeFillingChunks filling{"", lines({waveFound})};
  for (int i = 0; i < 300; ++i) {
    std::string id = "c";
    id += std::to_string(100 + i);  // "c" + to_string() makes g++ 12 warn falsely (-Wrestrict)
    filling.chunks += chunk(id, "");
    filling.walk += lines({found(id)});
  }
  return filling;
}

}  // namespace tamberlo::test
