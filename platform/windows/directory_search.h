#pragma once

#include <io.h>

#include <cstdint>

#include "platform/files.h"

namespace tamberlo {

// The search hands out its first entry from _findfirst; it stays open until
// the entries run out or the search is dropped.
class WindowsDirectorySearch final : public DirectorySearch {
 public:
  WindowsDirectorySearch(intptr_t handle, unsigned attributes) : handle_(handle), attributes_(attributes) {}
  ~WindowsDirectorySearch() override { close(); }

  unsigned attributes() const override { return attributes_; }

  bool next() override {
    if (handle_ == -1) return false;
    _finddata_t entry;
    if (_findnext(handle_, &entry) != 0) {
      close();
      return false;
    }
    attributes_ = entry.attrib;
    return true;
  }

 private:
  void close() {
    if (handle_ != -1) _findclose(handle_);
    handle_ = -1;
  }

  intptr_t handle_;
  unsigned attributes_;
};

}  // namespace tamberlo
