#pragma once

#include <fcntl.h>

#include "platform/bytes.h"

namespace tamberlo {

// Every call that takes a path refuses one of PATH_MAX bytes or more
// (ENAMETOOLONG), although the file it names may well exist in a deep
// directory. Such a path is split: its directories are opened a run at a
// time, each run shorter than PATH_MAX, and the *at call is made on what is
// left, relative to the descriptor of the last directory opened. Symbolic
// links on the way are followed as path resolution follows them. A name
// holding a zero byte names nothing a call could reach.
class LongPath {
 public:
  explicit LongPath(BytesView path);
  ~LongPath();
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;

  explicit operator bool() const { return !failed_; }
  // The descriptor that rest() is relative to.
  int directory() const { return directory_ >= 0 ? directory_ : AT_FDCWD; }
  const char* rest() const { return rest_.c_str(); }

 private:
  Bytes rest_;
  int directory_ = -1;
  bool failed_ = false;
};

}  // namespace tamberlo
