#include "riff/source_file.h"

#include <algorithm>
#include <cstring>

namespace tamberlo {

SourceFile::SourceFile(std::unique_ptr<InputFile> file)
    : file_(std::move(file)), length_(file_->length()) {}

Field SourceFile::readField() {
  Field field{};
  std::size_t got = 0;
  while (got < field.size()) {
    bool buffered = offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferFill_;
    if (!buffered) {
      if (!buffer_) buffer_ = std::make_unique<char[]>(bufferSize);
      bufferStart_ = offset_;
      bufferFill_ = file_->readAt(offset_, buffer_.get(), bufferSize);
      if (bufferFill_ == 0) break;
    }
    std::size_t at = static_cast<std::size_t>(offset_ - bufferStart_);
    std::size_t take = std::min(field.size() - got, bufferFill_ - at);
    std::memcpy(field.data() + got, buffer_.get() + at, take);
    got += take;
    offset_ += take;
  }
  if (got < field.size() && offset_ < length_) readFailed_ = true;
  return field;
}

CopyResult SourceFile::copyTo(Output& out, std::size_t count, char* block) {
  CopyResult result = out.copy(*file_, offset_, count, block);
  if (result == CopyResult::copied) offset_ += count;
  return result;
}

bool SourceFile::readTo(char* into, std::size_t count) {
  if (file_->readAt(offset_, into, count) < count) return false;
  offset_ += count;
  return true;
}

}  // namespace tamberlo
