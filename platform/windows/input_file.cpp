#include "platform/windows/input_file.h"

namespace tamberlo {

std::size_t WindowsInputFile::readAt(std::uint64_t offset, char* into, std::size_t count) {
  // Reads mostly follow one another; a seek would throw the buffer away.
  if (!positioned_ || offset != position_) {
    _doserrno = 0;
    if (_fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) != 0) {
      error_ = {"_fseeki64", runtimeError()};
      positioned_ = false;
      return 0;
    }
    position_ = offset;
    positioned_ = true;
  }
  _doserrno = 0;
  std::size_t got = std::fread(into, 1, count, file_);
  position_ += got;
  if (got < count && std::ferror(file_)) {
    error_ = {"fread", runtimeError()};
    // Where a failed read left the file is not known.
    std::clearerr(file_);
    positioned_ = false;
  } else if (got < count) {
    error_ = {"fread", 0};
  }
  return got;
}

}  // namespace tamberlo
