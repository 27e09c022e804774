#include "platform/windows/file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

constexpr std::size_t fileBufferSize = 8192;

// A name holding a zero byte names nothing the system could open.
std::optional<Bytes> pathOf(BytesView name) {
  if (name.find('\0') != BytesView::npos) return std::nullopt;
  return Bytes(name);
}

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// Only a file on a disk holds data that can be read to its end or written
// in full; a console, a pipe or a device could stall the run or swallow the
// output.
bool isDiskFile(std::FILE* file) { return GetFileType(handleOf(file)) == FILE_TYPE_DISK; }

std::FILE* openBuffered(const Bytes& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return nullptr;
  if (!isDiskFile(file) || std::setvbuf(file, nullptr, _IOFBF, fileBufferSize) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// The search hands out its first entry from _findfirst; it stays open until
// the entries run out or the search is dropped.
class WindowsDirectorySearch final : public DirectorySearch {
 public:
  WindowsDirectorySearch(intptr_t handle, unsigned attributes) : handle_(handle), attributes_(attributes) {}
  ~WindowsDirectorySearch() override { close(); }

  unsigned attributes() const override { return attributes_; }

  bool next() override {
    if (handle_ == -1) return false;
    _finddata_t entry;
    if (_findnext(handle_, &entry) != 0) {
      close();
      return false;
    }
    attributes_ = entry.attrib;
    return true;
  }

 private:
  void close() {
    if (handle_ != -1) _findclose(handle_);
    handle_ = -1;
  }

  intptr_t handle_;
  unsigned attributes_;
};

// The volume and the file's index on it tell files apart.
FileIdentity identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What a call of the C runtime that failed left: the system's own error
// where the runtime met one (_doserrno), which the runtime keeps apart from
// its errno.
int runtimeError() {
  unsigned long error = _doserrno;
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(std::FILE* file, std::uint64_t length)
      : file_(file), length_(length), identity_(identityOf(handleOf(file))) {}
  ~WindowsInputFile() override { std::fclose(file_); }

  std::uint64_t length() const override { return length_; }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override {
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

  FileIdentity identity() const override { return identity_; }

 private:
  std::FILE* file_;
  std::uint64_t length_;
  FileIdentity identity_;
  std::uint64_t position_ = 0;
  bool positioned_ = true;
};

// The scratch file's full path, for the console control handler, which
// the system runs on a thread of its own: the name is in place before the
// flag that arms it is set.
Bytes pendingPath;
volatile LONG pendingArmed = 0;

BOOL WINAPI removePendingOnConsoleEvent(DWORD) {
  // The file is open for writing meanwhile; opened with delete sharing, it
  // goes when the process ends.
  if (pendingArmed) DeleteFileA(pendingPath.c_str());
  return FALSE;  // the system's own handling then ends the process
}

void armRemoval(const Bytes& path) {
  pendingPath = path;
  InterlockedExchange(&pendingArmed, 1);
}

void disarmRemoval() { InterlockedExchange(&pendingArmed, 0); }

static_assert(windowsLongestPath == MAX_PATH - 1);

// A scratch name beside the output (see scratchName), as a path, in the room
// that windowsScratchNameRoom gives it.
Bytes scratchPath(const Bytes& directory, std::size_t directoryLength, const Bytes& leaf, unsigned attempt) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::uint64_t random = static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ULL ^
                         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^
                         (static_cast<std::uint64_t>(attempt) << 32);
  return directory + scratchName(leaf, random, windowsScratchNameRoom(directoryLength, leaf.size()));
}

// The output's steps: the system takes every path whole, so the directory
// is kept as the part of the path in front of the last part, and each step
// names the path again. The file is written under a scratch name in the
// output's directory, which it leaves for the output name once complete.
class WindowsOutput final : public OutputSteps {
 public:
  explicit WindowsOutput(Bytes path) : path_(std::move(path)) {
    std::size_t cut = path_.find_last_of("/\\");
    if (cut == Bytes::npos && path_.size() >= 2 && path_[1] == ':') cut = 1;
    std::size_t leafStart = cut == Bytes::npos ? 0 : cut + 1;
    directory_ = path_.substr(0, leafStart);
    leaf_ = path_.substr(leafStart);
    // A relative path may be limited as the full path it stands for.
    DWORD full = GetFullPathNameA(path_.c_str(), 0, nullptr, nullptr);
    std::size_t fullDirectory = full > leaf_.size() + 1 ? full - 1 - leaf_.size() : 0;
    directoryLength_ = std::max(directory_.size(), fullDirectory);
  }
  ~WindowsOutput() override { discard(); }
  WindowsOutput(const WindowsOutput&) = delete;
  WindowsOutput& operator=(const WindowsOutput&) = delete;

  // The last part's length as the system counts it, in characters of the
  // code page that names are written in.
  int leafCharacters() const {
    if (leaf_.empty()) return 0;
    return MultiByteToWideChar(CP_ACP, 0, leaf_.data(), static_cast<int>(leaf_.size()), nullptr, 0);
  }

  // Why the output's directory cannot hold the file; none when it can.
  SystemError directoryError() const {
    Bytes directory = directory_.empty() ? Bytes(".") : directory_;
    // A separator at its end is taken off, but for a root ("\\", "C:\\").
    if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
        directory[directory.size() - 2] != ':') {
      directory.pop_back();
    }
    DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {"GetFileAttributesA", static_cast<int>(GetLastError())};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {nullptr, ERROR_DIRECTORY};
    return {};
  }

  EntryKind entryKind() override {
    // The entry itself, a link not followed: a link to a directory carries
    // the directory bit as well.
    DWORD attributes = GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory : EntryKind::other;
  }

  bool leadsTo(const FileIdentity& file) override {
    // Opened the way the input was, so that a link is followed to its target.
    std::FILE* opened = std::fopen(path_.c_str(), "rb");
    if (!opened) return false;
    bool same = file.known && identityOf(handleOf(opened)) == file;
    std::fclose(opened);
    return same;
  }

  bool create() override {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      Bytes scratch = scratchPath(directory_, directoryLength_, leaf_, attempt);
      HANDLE handle = CreateFileA(scratch.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
        return fail("CreateFileA", static_cast<int>(why));
      }
      armRemoval(scratch);
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
      std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
      if (!file || std::setvbuf(file, nullptr, _IOFBF, fileBufferSize) != 0) {
        fail(fd < 0 ? "_open_osfhandle" : file ? "setvbuf" : "_fdopen", runtimeError());
        if (file) {
          std::fclose(file);
        } else if (fd >= 0) {
          _close(fd);
        } else {
          CloseHandle(handle);
        }
        DeleteFileA(scratch.c_str());
        disarmRemoval();
        return false;
      }
      file_ = file;
      scratch_ = std::move(scratch);
      return true;
    }
    return fail("CreateFileA", ERROR_FILE_EXISTS);
  }

  bool removeEntry() override {
    // remove() deletes files only here: a directory, even an empty one, stays.
    _doserrno = 0;
    return std::remove(path_.c_str()) == 0 || errno == ENOENT || fail("remove", runtimeError());
  }

  bool write(const char* data, std::size_t count) override {
    _doserrno = 0;
    return std::fwrite(data, 1, count, file_) == count || fail("fwrite", runtimeError());
  }

  bool close() override {
    // The buffer is written out by an fflush of its own: not every C
    // runtime's fclose reports a failure of its final flush.
    _doserrno = 0;
    bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    if (!flushed) fail("fflush", runtimeError());
    _doserrno = 0;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return fail("fclose", runtimeError());
    return flushed;
  }

  bool publish() override {
    // Replaces a file at the name in one step; a directory there is refused.
    if (!MoveFileExA(scratch_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return fail("MoveFileExA", static_cast<int>(GetLastError()));
    }
    disarmRemoval();
    scratch_.clear();
    return true;
  }

  void discard() override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (scratch_.empty()) return;
    DeleteFileA(scratch_.c_str());
    disarmRemoval();
    scratch_.clear();
  }

 private:
  Bytes path_;
  Bytes directory_;
  std::size_t directoryLength_;  // the longer of the directory as given and as a full path
  Bytes leaf_;
  std::FILE* file_ = nullptr;
  Bytes scratch_;  // empty until made, and once published or removed
};

}  // namespace

std::unique_ptr<DirectorySearch> WindowsFileSystem::findFirst(BytesView pattern) {
  std::optional<Bytes> path = pathOf(pattern);
  if (!path) return nullptr;
  _finddata_t entry;
  intptr_t handle = _findfirst(path->c_str(), &entry);
  if (handle == -1) return nullptr;
  return std::make_unique<WindowsDirectorySearch>(handle, entry.attrib);
}

std::unique_ptr<InputFile> WindowsFileSystem::openForReading(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
  _doserrno = 0;
  std::FILE* file = openBuffered(*path, "rb");
  if (!file) return failing({"fopen", runtimeError()}, nullptr);
  // Positions and the length are 64-bit: inputs of 2 GiB and more are read
  // like any other.
  __int64 length = -1;
  if (_fseeki64(file, 0, SEEK_END) == 0) length = _ftelli64(file);
  if (length < 0 || _fseeki64(file, 0, SEEK_SET) != 0) {
    SystemError why{"_fseeki64", runtimeError()};
    std::fclose(file);
    return failing(why, nullptr);
  }
  return std::make_unique<WindowsInputFile>(file, static_cast<std::uint64_t>(length));
}

Output WindowsFileSystem::prepareOutput(BytesView name, const FileIdentity& input) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return Output(SystemError{nullptr, ERROR_INVALID_NAME});
  auto steps = std::make_unique<WindowsOutput>(*path);
  // A last part that no directory entry can hold (255 characters) would
  // make the copy for nothing: the scratch name may be shorter and fit.
  if (steps->leafCharacters() > static_cast<int>(directoryEntryRoom)) {
    return Output(SystemError{nullptr, ERROR_FILENAME_EXCED_RANGE});
  }
  // Nor can a directory that is not there, or is no directory, hold it.
  SystemError why = steps->directoryError();
  if (why.code != 0) return Output(why);
  return Output(std::move(steps), input);
}

void removeScratchFileOnConsoleEvents() { SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE); }

}  // namespace tamberlo
