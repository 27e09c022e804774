#pragma once

// The names of a batch, handed to its jobs one at a time: the command
// line's words, then those of a list (--files-from), read as the jobs take
// them, so that a list of any length costs no more memory than its longest
// name.

#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace tamberlo::batch {

class Names {
 public:
  // list: open for reading, or null; its names end at separator ('\n', or
  // '\0' for -0). An empty name (as an empty line) is passed over.
  Names(std::span<const Bytes> words, std::FILE* list, char separator);

  // The next name, or nothing when they have run out. Safe from several
  // threads.
  std::optional<Bytes> next();

  // True when reading the list failed before its end: the names after the
  // failure were never seen.
  bool listFailed() const;
  // The system's error that ended the reading, where it gave one.
  int listError() const;

  // The names known so far (the words, and those read from the list), and
  // whether that is all of them.
  std::uint64_t known() const;
  bool allKnown() const;

 private:
  std::optional<Bytes> readFromList();

  std::span<const Bytes> words_;
  std::FILE* list_;
  char separator_;
  mutable std::mutex lock_;
  std::size_t nextWord_ = 0;
  std::uint64_t listed_ = 0;
  bool listEnded_ = false;
  bool listFailed_ = false;
  int listError_ = 0;
};

}  // namespace tamberlo::batch
