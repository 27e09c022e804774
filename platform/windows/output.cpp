#include "platform/windows/output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/scratch_name.h"
#include "platform/windows/runtime.h"
#include "platform/windows/scratch_removal.h"

namespace tamberlo {

namespace {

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
  // The scratch name, if any is left, is the Output's to discard.
  ~WindowsOutput() override {
    if (file_) std::fclose(file_);
  }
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

  // As MoveFileEx gives it.
  int directoryAtTheNameError() const override { return ERROR_ACCESS_DENIED; }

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
      // Armed before it is made: a console event between the two would
      // leave it otherwise.
      if (!removal_.arm(scratch)) return fail("CreateFileA", ERROR_TOO_MANY_OPEN_FILES);
      HANDLE handle = CreateFileA(scratch.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        removal_.disarm();
        if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
        return fail("CreateFileA", static_cast<int>(why));
      }
      removal_.made();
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
        removal_.disarm();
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

  bool sync() override {
    _doserrno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail("fflush", runtimeError());
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    if (!FlushFileBuffers(handle)) return fail("FlushFileBuffers", static_cast<int>(GetLastError()));
    // The name goes to the disk with the move itself.
    writeThrough_ = true;
    return true;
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
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (writeThrough_ ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExA(scratch_.c_str(), path_.c_str(), flags)) {
      return fail("MoveFileExA", static_cast<int>(GetLastError()));
    }
    removal_.disarm();
    scratch_.clear();
    return true;
  }

  // The move was written through to the disk (see sync()) before it
  // returned.
  bool syncName() override { return true; }

  void discard() override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (scratch_.empty()) return;
    DeleteFileA(scratch_.c_str());
    removal_.disarm();
    scratch_.clear();
  }

 private:
  Bytes path_;
  Bytes directory_;
  std::size_t directoryLength_;  // the longer of the directory as given and as a full path
  Bytes leaf_;
  std::FILE* file_ = nullptr;
  Bytes scratch_;  // empty until made, and once published or removed
  ScratchRemoval removal_;  // armed while scratch_ may exist
  bool writeThrough_ = false;  // the file was synced, and its name is to be
};

}  // namespace

Output prepareWindowsOutput(Bytes path, const FileIdentity& input, bool synced) {
  auto steps = std::make_unique<WindowsOutput>(std::move(path));
  // A last part that no directory entry can hold (255 characters) would
  // make the copy for nothing: the scratch name may be shorter and fit.
  if (steps->leafCharacters() > static_cast<int>(directoryEntryRoom)) {
    return Output(SystemError{nullptr, ERROR_FILENAME_EXCED_RANGE});
  }
  // Nor can a directory that is not there, or is no directory, hold it.
  SystemError why = steps->directoryError();
  if (why.code != 0) return Output(why);
  return Output(std::move(steps), input, synced);
}

}  // namespace tamberlo
