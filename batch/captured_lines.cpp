#include "batch/captured_lines.h"

namespace tamberlo::batch {

namespace {

// The copy shows each read position as a write of its digits alone.
bool isPosition(BytesView bytes) {
  if (bytes.empty() || bytes.size() > 20) return false;
  for (char byte : bytes) {
    if (byte < '0' || byte > '9') return false;
  }
  return true;
}

}  // namespace

std::size_t CapturedLines::write(const char* data, std::size_t count) {
  BytesView bytes(data, count);
  if (isPosition(bytes)) {
    std::uint64_t position = 0;
    for (char digit : bytes) position = position * 10 + static_cast<unsigned>(digit - '0');
    if (firstPosition_ == 0) firstPosition_ = position;
    // One data chunk holds less than 4 GiB, and a word of 32 bits is what
    // every target can share between threads without a lock.
    if (copied_) copied_->store(static_cast<std::uint32_t>(position - firstPosition_), std::memory_order_relaxed);
  }
  for (std::size_t end; (end = bytes.find('\n')) != BytesView::npos;) {
    append(bytes.substr(0, end));
    if (!current_.empty() && current_.back() == '\r') current_.pop_back();
    last_.swap(current_);
    current_.clear();
    bytes.remove_prefix(end + 1);
  }
  append(bytes);
  return count;
}

void CapturedLines::append(BytesView bytes) {
  current_.append(bytes);
  if (current_.size() > 2 * kept) current_.erase(0, current_.size() - kept);
}

}  // namespace tamberlo::batch
