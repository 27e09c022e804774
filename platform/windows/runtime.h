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
