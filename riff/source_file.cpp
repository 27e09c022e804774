/*
 * Serves fields of four bytes from a buffer and whole blocks past it, all from the one position
 * offset_. A seek leaves the buffer alone; the next field read tests whether the buffer still
 * covers the position and refills it if not. For a stream, reaches may refill it early, keeping
 * the unread bytes.
 */
#include "riff/source_file.h"

#include <algorithm>
#include <cstring>

namespace tamberlo {

SourceFile::SourceFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

Field SourceFile::readField() {
  Field field{};
  std::size_t got = 0;
  while (got < field.size()) {
    bool buffered = offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferFill_;
    if (!buffered) {
      const bool first = !buffer_;
      // Not zeroed: only the bytes read are ever looked at.
      if (first) buffer_ = std::unique_ptr<char[]>(new char[bufferSize]);
      bufferStart_ = offset_;
      bufferFill_ = file_->readAt(offset_, buffer_.get(), first && !file_->streamed() ? firstReadSize : bufferSize);
      if (bufferFill_ == 0) break;
    }
    // A field may straddle two fills: with 1024 bytes buffered from 0 and the position at 1022,
    // two bytes come from this fill and two from the next.
    std::size_t at = static_cast<std::size_t>(offset_ - bufferStart_);
    std::size_t take = std::min(field.size() - got, bufferFill_ - at);
    std::memcpy(field.data() + got, buffer_.get() + at, take);
    got += take;
    offset_ += take;
  }
  // A stream's end is its length: a field cut short there is not a failure.
  if (got < field.size() && offset_ < length()) readFailed_ = true;
  return field;
}

CopyResult SourceFile::copyTo(Output& out, std::size_t count, char* block) {
  CopyResult result = out.copy(*file_, offset_, count, block);
  if (result == CopyResult::copied) offset_ += count;
  return result;
}

bool SourceFile::readTo(char* into, std::size_t count) {
  // A stream has read ahead into the buffer what cannot be read again.
  std::size_t buffered = 0;
  if (file_->streamed() && offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferFill_) {
    // With 8192 bytes buffered from 0 and the position at 44, a block of 32768 takes 8148 from the
    // buffer and reads 24620 from 8192 on.
    buffered = std::min(count, static_cast<std::size_t>(bufferStart_ + bufferFill_ - offset_));
    std::memcpy(into, buffer_.get() + (offset_ - bufferStart_), buffered);
  }
  if (buffered < count && file_->readAt(offset_ + buffered, into + buffered, count - buffered) < count - buffered) {
    return false;
  }
  offset_ += count;
  return true;
}

bool SourceFile::reaches(std::uint64_t end) {
  if (!file_->streamed()) return end <= file_->length();
  if (end <= bufferStart_ + bufferFill_) return true;
  if (end > file_->length()) return false;
  // A refill starts at the position, so it can show end only if end lies at most bufferSize beyond
  // it.
  if (offset_ >= bufferStart_ && end - offset_ <= bufferSize) {
    refillStream();
    return end <= bufferStart_ + bufferFill_;
  }
  char last;
  return file_->readAt(end - 1, &last, 1) == 1;
}

void SourceFile::refillStream() {
  if (!buffer_) buffer_ = std::unique_ptr<char[]>(new char[bufferSize]);
  const std::uint64_t seen = bufferStart_ + bufferFill_;
  std::size_t kept = 0;
  if (offset_ < seen) {
    kept = static_cast<std::size_t>(seen - offset_);
    // The kept bytes may overlap their new place, hence memmove. With 1000 buffered from 0 and the
    // position at 900, 100 move to the front and up to 8092 are read behind them.
    std::memmove(buffer_.get(), buffer_.get() + (offset_ - bufferStart_), kept);
  }
  bufferStart_ = offset_;
  bufferFill_ = kept + file_->readAt(offset_ + kept, buffer_.get() + kept, bufferSize - kept);
}

}  // namespace tamberlo
