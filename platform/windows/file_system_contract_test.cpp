// The contract of the file systems, kept by the Windows one, in a directory
// of the test's own: the cases that Windows entries allow, with the calls and
// errors of the Windows backend.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_system_contract.h"
#include "platform/windows/file_system.h"

namespace tamberlo::contract {
namespace {

class WindowsBackend {
 public:
  // No FIFOs and no symbolic links a user makes; no ulimit; permissions
  // that a directory's read-only attribute does not give; and a whole path
  // of at most MAX_PATH - 1 bytes, so no last part of NAME_MAX beside a
  // directory of the test's own.
  // A scratch file left by an ended process is not looked for here: see
  // FileSystem::scratchNamesBeside.
  static constexpr bool findsLeftScratch = false;
  static constexpr bool posixEntries = false;
  static constexpr bool limits = false;
  static constexpr bool longLastParts = false;

  static SystemError expected(Situation situation) {
    switch (situation) {
      case Situation::refused: return {};
      case Situation::openMissing: return {"fopen", ERROR_FILE_NOT_FOUND};
      case Situation::openThroughFile: return {"fopen", ERROR_PATH_NOT_FOUND};
      case Situation::openDirectory: return {"fopen", ERROR_ACCESS_DENIED};
      case Situation::directoryMissing: return {"GetFileAttributesA", ERROR_FILE_NOT_FOUND};
      case Situation::directoryIsAFile: return {nullptr, ERROR_DIRECTORY};
      case Situation::lastPartTooLong: return {nullptr, ERROR_FILENAME_EXCED_RANGE};
      case Situation::zeroByte: return {nullptr, ERROR_INVALID_NAME};
      case Situation::directoryAtTheName: return {"MoveFileExA", ERROR_ACCESS_DENIED};
      case Situation::shrunk: return {"fread", 0};
      case Situation::belowThroughFile: return {nullptr, ERROR_DIRECTORY};
      default: return {"(not a Windows case)", -1};
    }
  }

  WindowsBackend() {
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) std::abort();
    for (unsigned attempt = 0;; ++attempt) {
      root_ = Bytes(base, length) + "tamberlo-contract-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(attempt);
      if (CreateDirectoryA(root_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) std::abort();
    }
  }
  ~WindowsBackend() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  WindowsBackend(const WindowsBackend&) = delete;
  WindowsBackend& operator=(const WindowsBackend&) = delete;

  FileSystem& files() { return files_; }
  Bytes path(BytesView name) const { return root_ + "\\" + Bytes(name); }
  void file(BytesView name, BytesView data) {
    std::size_t slash = name.rfind('/');
    if (slash != BytesView::npos) directory(name.substr(0, slash));
    std::ofstream(path(name), std::ios::binary) << data;
  }
  void directory(BytesView name) { std::filesystem::create_directories(path(name)); }
  void shrink(BytesView name, std::size_t size) { std::filesystem::resize_file(path(name), size); }
  bool canTakePermissionsAway() const { return false; }
  // Never called: the cases that need them are POSIX ones.
  void readOnlyDirectory(BytesView) { std::abort(); }
  void fifo(BytesView) { std::abort(); }
  void link(BytesView, BytesView) { std::abort(); }
  void unreadable(BytesView) { std::abort(); }
  void limitFileSize(std::size_t) { std::abort(); }
  void limitDescriptors(int) { std::abort(); }
  // Faults that no Windows directory of the test's own gives.
  bool failingReads(BytesView) { return false; }
  bool undeletable(BytesView) { return false; }
  std::optional<SystemError> freeze(BytesView) { return std::nullopt; }
  void remove(BytesView name) {
    if (!DeleteFileA(path(name).c_str())) std::abort();
  }

  std::optional<Bytes> contents(BytesView name) const { return contentsOnDisk(path(name)); }
  bool isDirectory(BytesView name) const {
    std::error_code ignored;
    return std::filesystem::is_directory(path(name), ignored);
  }
  std::size_t scratchFilesLeft() const { return scratchFilesOnDisk(root_); }

 private:
  Bytes root_;
  WindowsFileSystem files_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Windows, FileSystemContract, WindowsBackend);

}  // namespace tamberlo::contract
