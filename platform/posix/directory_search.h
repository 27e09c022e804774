#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/files.h"

namespace tamberlo {

// POSIX keeps no attribute bits. Entries that hold no user data (devices,
// FIFOs, sockets, links that lead nowhere) are reported as system entries, so
// the existence test passes them over and a FIFO can never stall the run.
unsigned attributesOf(const struct stat& info);

// A search through an open directory for the entries whose names match a
// pattern of the last part; a link is reported as what it leads to.
class PosixDirectorySearch final : public DirectorySearch {
 public:
  // Takes over directory, which it closes.
  PosixDirectorySearch(DIR* directory, Bytes leafPattern)
      : directory_(directory), leafPattern_(std::move(leafPattern)) {}
  ~PosixDirectorySearch() override { closedir(directory_); }
  PosixDirectorySearch(const PosixDirectorySearch&) = delete;
  PosixDirectorySearch& operator=(const PosixDirectorySearch&) = delete;

  unsigned attributes() const override { return attributes_; }
  bool next() override;

 private:
  DIR* directory_;
  Bytes leafPattern_;
  unsigned attributes_ = 0;
};

// The answer for a name without wildcards: the one entry, already found.
class SingleEntry final : public DirectorySearch {
 public:
  explicit SingleEntry(unsigned attributes) : attributes_(attributes) {}
  unsigned attributes() const override { return attributes_; }
  bool next() override { return false; }

 private:
  unsigned attributes_;
};

}  // namespace tamberlo
