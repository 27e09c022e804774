#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "platform/system_error.h"

namespace tamberlo {

// Which file an open file is, as its system tells files apart: two opens of
// the same file, under any name, give equal identities.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;  // the device, or the volume's serial number
  std::uint64_t file = 0;    // the file's number on it
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// When a file's data was last modified, as its system counts time: only
// ever compared with another time of the same system.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The length of a stream whose end has not been read yet.
inline constexpr std::uint64_t unknownLength = UINT64_MAX;

// A file opened for reading raw bytes.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // unknownLength for a stream, until its end has been read.
  virtual std::uint64_t length() const = 0;
  // Reads up to count bytes from offset and returns how many it got: fewer
  // only at the end of the file or when reading fails; lastError() then
  // says which.
  virtual std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) = 0;
  virtual FileIdentity identity() const = 0;
  // When its data was last modified, as it was when the file was opened.
  virtual FileTime modified() const = 0;
  // The descriptor the file is read through on a POSIX system, for a copy
  // that the kernel makes; -1 where there is none.
  virtual int descriptor() const { return -1; }
  // True for a stream (a pipe): it is read forward only, and a read before
  // what it has read already fails.
  virtual bool streamed() const { return false; }
  SystemError lastError() const { return error_; }

 protected:
  SystemError error_;
};

}  // namespace tamberlo
