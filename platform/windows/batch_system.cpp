#include "platform/batch_system.h"

#include "platform/stream_input.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <thread>

namespace tamberlo {

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

Bytes path(BytesView name) { return Bytes(name); }

}  // namespace

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? known : 1;
}

// The input is read through the C runtime's streams, of which a process
// may have this many open at once.
// A thread takes the stack its executable's header names, 1 MiB of
// address space with MinGW's linker: small already.
void keepThreadStacksSmall() {}

// Windows has no address space limit of the kind ulimit -v sets.
unsigned jobsTheAddressSpaceHolds() { return 0; }

unsigned long descriptorLimit() { return static_cast<unsigned long>(_getmaxstdio()); }

// The standard three: the runtime tells no count of its streams, and a
// process is seldom handed others.
unsigned long descriptorsOpen(unsigned long) { return 3; }

int makeDirectory(BytesView name) {
  if (name.find('\0') != BytesView::npos) return ERROR_INVALID_NAME;
  if (CreateDirectoryA(path(name).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return static_cast<int>(GetLastError());
}

std::size_t StandardError::write(const char* data, std::size_t count) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    fail(nullptr, ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!WriteFile(handle, data, asked, &written, nullptr)) {
    fail("WriteFile", static_cast<int>(GetLastError()));
    return 0;
  }
  if (written == 0) fail("WriteFile", 0);
  return written;
}

std::optional<std::uint64_t> regularFileSize(BytesView name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (name.find('\0') != BytesView::npos || !GetFileAttributesExA(path(name).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

Bytes below(const Bytes& directory, BytesView name) {
  Bytes at = directory;
  if (!at.empty() && at.back() != '/' && at.back() != '\\' && at.back() != ':') at.push_back('\\');
  return at.append(name);
}

// A directory held by its path, as the Windows file system holds its own:
// a junction or a symbolic link (a reparse point) is neither listed as a
// file nor entered.
class WindowsTreeDirectory final : public TreeDirectory {
 public:
  explicit WindowsTreeDirectory(Bytes path) : path_(std::move(path)) {}

  bool entries(std::vector<TreeEntry>& into, SystemError& why) override {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(below(path_, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      why = {"FindFirstFileA", static_cast<int>(GetLastError())};
      return false;
    }
    do {
      const Bytes name = found.cFileName;
      if (name == "." || name == "..") continue;
      const DWORD attributes = found.dwFileAttributes;
      TreeEntryKind kind = TreeEntryKind::regular;
      if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) kind = TreeEntryKind::other;
      else if (attributes & FILE_ATTRIBUTE_DIRECTORY) kind = TreeEntryKind::directory;
      into.push_back({name, kind});
    } while (FindNextFileA(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
      why = {"FindNextFileA", static_cast<int>(error)};
      return false;
    }
    return true;
  }

  std::unique_ptr<TreeDirectory> enter(BytesView leaf, SystemError& why) override {
    Bytes at = below(path_, leaf);
    DWORD attributes = GetFileAttributesA(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      why = {"GetFileAttributesA", static_cast<int>(GetLastError())};
      return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      why = {nullptr, ERROR_DIRECTORY};
      return nullptr;
    }
    return std::make_unique<WindowsTreeDirectory>(std::move(at));
  }

 private:
  Bytes path_;
};

}  // namespace

TreeStart openTree(BytesView name) {
  TreeStart start;
  if (name.find('\0') != BytesView::npos) return start;
  DWORD attributes = GetFileAttributesA(path(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return start;
  start.isDirectory = true;
  start.directory = std::make_unique<WindowsTreeDirectory>(path(name));
  return start;
}

std::unique_ptr<InputFile> standardInputStream() {
  // The C runtime's text mode would take CR LF for LF and stop at Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
  return std::make_unique<StreamInputFile>(stdin);
}

bool standardInputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

bool standardOutputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }

bool standardErrorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

int standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace tamberlo
