/*
 * Walks an open directory to one match per call, checking the name before the file is looked up,
 * and classes it by its mode.
 */
#include "platform/posix/directory_search.h"

#include "platform/pattern.h"

namespace tamberlo {

unsigned attributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return attribute::directory;
  if (S_ISREG(info.st_mode)) return 0;
  return attribute::system;
}

bool PosixDirectorySearch::next() {
  while (dirent* entry = readdir(directory_)) {
    BytesView leaf(entry->d_name);
    if (!matchesPattern(leafPattern_, leaf)) continue;
    // Flags of 0 make fstatat follow links; the name is resolved against the open directory, not
    // the working one.
    struct stat info;
    // A link that leads nowhere is a match that holds nothing.
    attributes_ = fstatat(dirfd(directory_), entry->d_name, &info, 0) == 0 ? attributesOf(info)
                                                                            : attribute::system;
    return true;
  }
  return false;
}

}  // namespace tamberlo
