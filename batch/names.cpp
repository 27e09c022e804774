/*
 * Hands out names from three sources in a fixed order: the walk under way, the words, then the
 * list. next() holds lock_ throughout, and taken() and readFromList() count on that, as they
 * change the shared position and list state without locking.
 */
#include "batch/names.h"

#include <cerrno>

#include "riff/stripped_name.h"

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

bool isOwnOutput(BytesView name) { return name.ends_with(strippedSuffix); }

Names::Names(std::span<const Bytes> words, std::FILE* list, char separator, NameRules rules)
    : list_(list), separator_(separator), rules_(std::move(rules)), listEnded_(list == nullptr) {
  for (const Bytes& word : words) {
    if (!isOwnOutput(word)) {
      words_.push_back(word);
    } else if (rules_.leftAlone) {
      rules_.leftAlone();
    }
  }
  if (rules_.openTree) walk_.emplace(rules_.openTree, rules_.unreadable);
}

std::optional<Bytes> Names::next() {
  std::lock_guard<ShortLock> held(lock_);
  // Goes round again whenever taken() gives nothing. If the name started a walk, the next round
  // draws from that walk first, so a directory's files come out before the following word.
  for (;;) {
    std::optional<Bytes> name;
    if (walk_) name = walk_->next();
    if (!name && nextWord_ < words_.size()) {
      if (!(name = taken(words_[nextWord_++]))) continue;
    }
    if (!name) {
      std::optional<Bytes> listed = readFromList();
      if (!listed) return std::nullopt;
      if (!(name = taken(std::move(*listed)))) continue;
    }
    // Counts what is handed out, not what is read: an output left alone or a directory walked
    // instead adds nothing here.
    ++handed_;
    return name;
  }
}

std::optional<Bytes> Names::taken(Bytes name) {
  if (isOwnOutput(name)) {
    if (rules_.leftAlone) rules_.leftAlone();
    return std::nullopt;
  }
  if (walk_ && walk_->start(name)) return std::nullopt;
  return name;
}

std::optional<Bytes> Names::readFromList() {
  while (!listEnded_) {
    Bytes name;
    // Room for most paths at once: the name grows under the lock.
    name.reserve(128);
    // An int, so that EOF stays distinct from a name's byte 0xFF.
    int byte;
    while ((byte = nextByte(list_)) != EOF && static_cast<char>(byte) != separator_) {
      name.push_back(static_cast<char>(byte));
    }
    // A name cut off by the end is still returned below: "a\nb" gives b with listEnded_ already
    // set, and the next call gives nothing.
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
  std::lock_guard<ShortLock> held(lock_);
  // With two words and a list, this is 0 + 2 at the start and 3 + 0 after the first listed name.
  return handed_ + (words_.size() - nextWord_);
}

bool Names::listFailed() const {
  std::lock_guard<ShortLock> held(lock_);
  return listFailed_;
}

int Names::listError() const {
  std::lock_guard<ShortLock> held(lock_);
  return listError_;
}

bool Names::allKnown() const {
  std::lock_guard<ShortLock> held(lock_);
  // A walk's files are known once every name has been taken and walked.
  return listEnded_ && (!walk_ || (nextWord_ == words_.size() && walk_->idle()));
}

}  // namespace tamberlo::batch
