#pragma once

#include <fcntl.h>

#include "platform/bytes.h"
#include "platform/system_error.h"

namespace tamberlo {

// The flag that opens a directory only to take the *at calls relative to
// it. Linux: O_PATH, which needs no read permission on the directory;
// O_SEARCH where the system has it (FreeBSD, POSIX.1-2024); else O_RDONLY,
// which does need it.
#if defined(O_PATH)
inline constexpr int directoryOnly = O_PATH;
#elif defined(O_SEARCH)
inline constexpr int directoryOnly = O_SEARCH;
#else
inline constexpr int directoryOnly = O_RDONLY;
#endif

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
  // Why the path could not be reached, once it could not.
  SystemError error() const { return error_; }
  // The descriptor that rest() is relative to.
  int directory() const { return directory_ >= 0 ? directory_ : AT_FDCWD; }
  const char* rest() const { return rest_.c_str(); }

 private:
  Bytes rest_;
  int directory_ = -1;
  bool failed_ = false;
  SystemError error_;
};

}  // namespace tamberlo
