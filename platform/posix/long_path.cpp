#include "platform/posix/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tamberlo {

LongPath::LongPath(BytesView path) : rest_(path) {
  if (path.find('\0') != BytesView::npos) {
    failed_ = true;
    error_ = {nullptr, EINVAL};
    return;
  }
  std::size_t start = 0;
  while (rest_.size() - start >= PATH_MAX) {
    std::size_t cut = rest_.rfind('/', start + PATH_MAX - 2);
    if (cut == Bytes::npos || cut < start) {  // one part alone is too long
      failed_ = true;
      error_ = {nullptr, ENAMETOOLONG};
      return;
    }
    int next = openat(directory(), rest_.substr(start, cut + 1 - start).c_str(),
                      directoryOnly | O_DIRECTORY | O_CLOEXEC);
    int why = errno;  // before the close, which may change it
    if (directory_ >= 0) ::close(directory_);
    directory_ = next;
    if (next < 0) {
      failed_ = true;
      error_ = {"openat", why};
      return;
    }
    // A doubled slash must not restart the walk at the root.
    for (start = cut + 1; start < rest_.size() && rest_[start] == '/';) ++start;
  }
  rest_.erase(0, start);
  if (rest_.empty()) rest_.push_back('.');
}

LongPath::~LongPath() {
  if (directory_ >= 0) ::close(directory_);
}

}  // namespace tamberlo
