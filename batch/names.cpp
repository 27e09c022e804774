#include "batch/names.h"

#include <cerrno>

namespace tamberlo::batch {

namespace {

// The list is read under the names' own lock: the stream's is not needed.
int nextByte(std::FILE* list) {
#if defined(_WIN32)
  return _getc_nolock(list);
#else
  return getc_unlocked(list);
#endif
}

}  // namespace

Names::Names(std::span<const Bytes> words, std::FILE* list, char separator)
    : words_(words), list_(list), separator_(separator), listEnded_(list == nullptr) {}

std::optional<Bytes> Names::next() {
  std::lock_guard<std::mutex> held(lock_);
  if (nextWord_ < words_.size()) return words_[nextWord_++];
  std::optional<Bytes> name = readFromList();
  if (name) ++listed_;
  return name;
}

std::optional<Bytes> Names::readFromList() {
  while (!listEnded_) {
    Bytes name;
    int byte;
    while ((byte = nextByte(list_)) != EOF && static_cast<char>(byte) != separator_) {
      name.push_back(static_cast<char>(byte));
    }
    if (byte == EOF) {
      listEnded_ = true;
      listFailed_ = std::ferror(list_) != 0;
      if (listFailed_) listError_ = errno;
    }
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

std::uint64_t Names::known() const {
  std::lock_guard<std::mutex> held(lock_);
  return words_.size() + listed_;
}

bool Names::listFailed() const {
  std::lock_guard<std::mutex> held(lock_);
  return listFailed_;
}

int Names::listError() const {
  std::lock_guard<std::mutex> held(lock_);
  return listError_;
}

bool Names::allKnown() const {
  std::lock_guard<std::mutex> held(lock_);
  return listEnded_;
}

}  // namespace tamberlo::batch
