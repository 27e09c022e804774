#pragma once

// What the Windows backend's files share: the C runtime's streams, the
// system's handles behind them, and the errors they leave.

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/input_file.h"

namespace tamberlo {

// The buffer of every file stream the backend opens.
inline constexpr std::size_t fileBufferSize = 8192;

inline HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// The volume and the file's index on it tell files apart.
inline FileIdentity identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A FILETIME (100 ns since 1601) as a FileTime of that epoch.
inline FileTime fileTimeOf(const FILETIME& time) {
  std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return {static_cast<std::int64_t>(ticks / 10000000), static_cast<std::uint32_t>(ticks % 10000000 * 100)};
}

// When the open file's data was last written; the epoch where it is not told.
inline FileTime modifiedOf(HANDLE handle) {
  FILETIME written;
  if (!GetFileTime(handle, nullptr, nullptr, &written)) return {};
  return fileTimeOf(written);
}

// What a call of the C runtime that failed left: the system's own error
// where the runtime met one (_doserrno), which the runtime keeps apart from
// its errno.
inline int runtimeError() {
  unsigned long error = _doserrno;
  if (error != 0) return static_cast<int>(error);
  // Where the runtime met no error of the system's, its own, in the
  // system's words where they say the same.
  switch (errno) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
  }
}


}  // namespace tamberlo
