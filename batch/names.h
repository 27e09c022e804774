#pragma once

// The names of a batch, handed to its jobs one at a time: the command
// line's words, then those of a list (--files-from), read as the jobs take
// them, so that a list of any length costs no more memory than its longest
// name. Under -r, a name that is a directory gives the files of its walk
// in its place (batch/tree_walk.h), read a directory at a time. A name
// that ends in .stripped is an output, never taken as an input.

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "batch/tree_walk.h"
#include "platform/bytes.h"
#include "platform/short_lock.h"

namespace tamberlo::batch {

// True for a name that is an output of this program: it ends in .stripped.
bool isOwnOutput(BytesView name);

struct NameRules {
  // Set for -r: opens a name to walk it.
  TreeWalk::Opener openTree;
  // Told each name left alone as an output.
  std::function<void()> leftAlone;
  // Told each directory of a walk that could not be read.
  TreeWalk::Unreadable unreadable;
};

class Names {
 public:
  // list: open for reading, or null; its names end at separator ('\n', or
  // '\0' for -0). An empty name (as an empty line) is passed over.
  Names(std::span<const Bytes> words, std::FILE* list, char separator, NameRules rules = {});

  // The next name, or nothing when they have run out. Safe from several
  // threads.
  std::optional<Bytes> next();

  // The words taken as names: those that are not outputs.
  std::span<const Bytes> words() const { return words_; }

  // True when reading the list failed before its end: the names after the
  // failure were never seen.
  bool listFailed() const;
  // The system's error that ended the reading, where it gave one.
  int listError() const;

  // The names known so far (the words not yet taken, and those handed
  // out), and whether that is all of them.
  std::uint64_t known() const;
  bool allKnown() const;

 private:
  std::optional<Bytes> readFromList();
  // The name itself, or nothing when it is left alone or walked instead.
  std::optional<Bytes> taken(Bytes name);

  std::vector<Bytes> words_;
  std::FILE* list_;
  char separator_;
  NameRules rules_;
  std::optional<TreeWalk> walk_;
  mutable ShortLock lock_;
  std::size_t nextWord_ = 0;
  std::uint64_t handed_ = 0;
  bool listEnded_ = false;
  bool listFailed_ = false;
  int listError_ = 0;
};

}  // namespace tamberlo::batch
