#include "platform/windows/standard_output.h"

#include <limits>

namespace tamberlo {

namespace {

// A handle that is missing or not valid at start-up is never written to: a
// file that the run opens later could be given the same handle value, and
// the console output would land in the input or in the stripped file.
HANDLE usableStandardOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return INVALID_HANDLE_VALUE;
  return handle;
}

}  // namespace

WindowsStandardOutput::WindowsStandardOutput() : handle_(usableStandardOutput()) {}

std::size_t WindowsStandardOutput::write(const char* data, std::size_t count) {
  if (handle_ == INVALID_HANDLE_VALUE) {
    // No call is made on a handle that was never usable.
    error_ = {nullptr, ERROR_INVALID_HANDLE};
    return 0;
  }
  // Stream mode: the bytes go out unchanged.
  DWORD chunk = count > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                           : static_cast<DWORD>(count);
  DWORD taken = 0;
  if (!WriteFile(handle_, data, chunk, &taken, nullptr)) {
    error_ = {"WriteFile", static_cast<int>(GetLastError())};
    return 0;
  }
  if (taken == 0) error_ = {"WriteFile", 0};
  return taken;
}

}  // namespace tamberlo
