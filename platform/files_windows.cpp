#include "platform/files_windows.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <optional>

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

class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(std::FILE* file, std::uint64_t length) : file_(file), length_(length) {}
  ~WindowsInputFile() override { std::fclose(file_); }

  std::uint64_t length() const override { return length_; }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override {
    // Reads mostly follow one another; a seek would throw the buffer away.
    if (!positioned_ || offset != position_) {
      if (_fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) != 0) {
        positioned_ = false;
        return 0;
      }
      position_ = offset;
      positioned_ = true;
    }
    std::size_t got = std::fread(into, 1, count, file_);
    position_ += got;
    if (got < count && std::ferror(file_)) {
      // Where a failed read left the file is not known.
      std::clearerr(file_);
      positioned_ = false;
    }
    return got;
  }

  HANDLE handle() const { return handleOf(file_); }

 private:
  std::FILE* file_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  bool positioned_ = true;
};

// The temporary file's full name, for the console control handler, which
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

// Written under a temporary name in the output's folder, which the file
// leaves for the output name once it is complete.
class WindowsOutputFile final : public OutputFile {
 public:
  WindowsOutputFile(std::FILE* file, Bytes temporary, Bytes name)
      : file_(file), temporary_(std::move(temporary)), name_(std::move(name)) {}
  ~WindowsOutputFile() override {
    close();
    removeTemporary();
  }

  bool write(const char* data, std::size_t count) override {
    return std::fwrite(data, 1, count, file_) == count;
  }

  bool close() override {
    if (!file_) return closed_;
    // The buffer is written out by an fflush of its own: not every C
    // runtime's fclose reports a failure of its final flush.
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    closed_ = written;
    return written;
  }

  bool publish() override {
    if (!closed_ || temporary_.empty()) return false;
    // Replaces a file at the name in one step; a folder there is refused.
    if (!MoveFileExA(temporary_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      removeTemporary();
      return false;
    }
    disarmRemoval();
    temporary_.clear();
    return true;
  }

 private:
  void removeTemporary() {
    if (temporary_.empty()) return;
    DeleteFileA(temporary_.c_str());
    disarmRemoval();
    temporary_.clear();
  }

  std::FILE* file_;
  Bytes temporary_;  // empty once published or removed
  Bytes name_;
  bool closed_ = false;
};

// A hidden name beside the output, unique by chance: the output's own last
// part and 16 hex digits from the clock and the process. A long last part
// is shortened so that the name is exactly as long: it then fits the folder
// just when the output name does, and the copy is not made for nothing.
Bytes temporaryPath(const Bytes& path, unsigned attempt) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == Bytes::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  std::size_t leafStart = cut == Bytes::npos ? 0 : cut + 1;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  unsigned long long mixed = static_cast<unsigned long long>(counter.QuadPart) ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                             (static_cast<unsigned long long>(attempt) << 32);
  std::size_t leafLength = path.size() - leafStart;
  Bytes name(path, 0, leafStart);
  name.push_back('.');
  name.append(path, leafStart, leafLength > 200 ? leafLength - 18 : leafLength);
  name.push_back('.');
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back("0123456789abcdef"[(mixed >> shift) & 15]);
  return name;
}

// Two handles lead to the same file when the volume and the file's index on
// it agree.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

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
  if (!path) return nullptr;
  std::FILE* file = openBuffered(*path, "rb");
  if (!file) return nullptr;
  // Positions and the length are 64-bit: inputs of 2 GiB and more are read
  // like any other.
  __int64 length = -1;
  if (_fseeki64(file, 0, SEEK_END) == 0) length = _ftelli64(file);
  if (length < 0 || _fseeki64(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<WindowsInputFile>(file, static_cast<std::uint64_t>(length));
}

EntryKind WindowsFileSystem::entryKind(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return EntryKind::none;
  // The entry itself, a link not followed: a link to a folder carries the
  // directory bit as well.
  DWORD attributes = GetFileAttributesA(path->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory : EntryKind::other;
}

bool WindowsFileSystem::isSameFile(BytesView name, const InputFile& source) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return false;
  // Opened the way the input was, so that a link is followed to its target.
  std::FILE* file = std::fopen(path->c_str(), "rb");
  if (!file) return false;
  bool same = sameFile(handleOf(file), static_cast<const WindowsInputFile&>(source).handle());
  std::fclose(file);
  return same;
}

std::unique_ptr<OutputFile> WindowsFileSystem::createFor(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return nullptr;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    Bytes temporary = temporaryPath(*path, attempt);
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return nullptr;
    }
    armRemoval(temporary);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!file || std::setvbuf(file, nullptr, _IOFBF, fileBufferSize) != 0) {
      if (file) {
        std::fclose(file);
      } else if (fd >= 0) {
        _close(fd);
      } else {
        CloseHandle(handle);
      }
      DeleteFileA(temporary.c_str());
      disarmRemoval();
      return nullptr;
    }
    return std::make_unique<WindowsOutputFile>(file, temporary, *path);
  }
  return nullptr;
}

bool WindowsFileSystem::removeFile(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  // remove() deletes files only here: a folder, even an empty one, stays.
  return path && (std::remove(path->c_str()) == 0 || errno == ENOENT);
}

void removeTemporaryFilesOnConsoleEvents() { SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE); }

}  // namespace tamberlo
