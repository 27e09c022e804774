#pragma once

// The walk of -r: a directory named to the batch gives the WAVE files in it
// and below it, one at a time, read a directory at a time as they are
// taken. Which names it gives, and in which order, is the rule here:
//
// - a regular file whose name ends in .wav or .wave, in any case;
// - no entry whose name begins with '.', as a shell's * leaves them out;
// - no symbolic link, to a file or to a directory, and nothing else that is
//   not a regular file or a directory;
// - the entries of each directory in the byte order of their names, a
//   directory's files and directories in their place among them, so that
//   the order is the same whatever order the directory keeps.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/batch_system.h"

namespace tamberlo::batch {

// True for a name the walk takes: its last part ends in .wav or .wave, in
// any case.
bool isWaveName(BytesView leaf);

class TreeWalk {
 public:
  using Opener = std::function<TreeStart(BytesView)>;
  // unreadable: told a directory of the walk that could not be opened or
  // read, and why; nothing of it is walked.
  using Unreadable = std::function<void(const Bytes& directory, SystemError why)>;

  TreeWalk(Opener open, Unreadable unreadable) : open_(std::move(open)), unreadable_(std::move(unreadable)) {}

  // Starts the walk at name: false when it is no directory, which is then
  // a name of its own.
  bool start(const Bytes& name);
  // The next file of the walk; nothing once it is over.
  std::optional<Bytes> next();
  // True when no walk is under way.
  bool idle() const { return levels_.empty(); }

 private:
  struct Level {
    std::unique_ptr<TreeDirectory> directory;
    Bytes path;  // with the separator that joins a part to it
    std::vector<TreeEntry> entries;
    std::size_t next = 0;
  };
  // Reads the directory and adds it as the deepest level; one that cannot
  // be read is told, and left out.
  void descend(std::unique_ptr<TreeDirectory> directory, Bytes path);

  Opener open_;
  Unreadable unreadable_;
  std::vector<Level> levels_;
};

}  // namespace tamberlo::batch
