#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>

#include "platform/pattern.h"

// On a 32-bit system stat() refuses a file beyond 2 GiB, or one dated after
// January 2038, with EOVERFLOW unless offsets and times are of 64 bits there
// too: the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64.
static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "files dated after 2038 need _TIME_BITS=64");

namespace tamberlo {

namespace {

// The system refuses a path of PATH_MAX bytes or more whole (ENAMETOOLONG),
// although the file it names may well exist in a deep folder. Such a path is
// reached step by step: its folders are opened a run at a time, each run
// shorter than PATH_MAX, and the call is made on what is left, relative to
// the last folder opened. Links on the way are followed as the system
// itself would follow them. A name holding a zero byte names nothing the
// system could reach.
class Reached {
 public:
  explicit Reached(BytesView path) : rest_(path) {
    if (path.find('\0') != BytesView::npos) {
      failed_ = true;
      return;
    }
    std::size_t start = 0;
    while (rest_.size() - start >= PATH_MAX) {
      std::size_t cut = rest_.rfind('/', start + PATH_MAX - 2);
      if (cut == Bytes::npos || cut < start) {  // one part alone is too long
        failed_ = true;
        return;
      }
      int next = openat(folder(), rest_.substr(start, cut + 1 - start).c_str(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_ >= 0) ::close(folder_);
      folder_ = next;
      if (next < 0) {
        failed_ = true;
        return;
      }
      // A doubled slash must not restart the walk at the root.
      for (start = cut + 1; start < rest_.size() && rest_[start] == '/';) ++start;
    }
    rest_.erase(0, start);
    if (rest_.empty()) rest_.push_back('.');
  }
  ~Reached() {
    if (folder_ >= 0) ::close(folder_);
  }
  Reached(const Reached&) = delete;
  Reached& operator=(const Reached&) = delete;

  explicit operator bool() const { return !failed_; }
  int folder() const { return folder_ >= 0 ? folder_ : AT_FDCWD; }
  const char* rest() const { return rest_.c_str(); }

 private:
  Bytes rest_;
  int folder_ = -1;
  bool failed_ = false;
};

// POSIX keeps no attribute bits. Entries that hold no user data (devices,
// FIFOs, sockets, links that lead nowhere) are reported as system entries, so
// the existence test passes them over and a FIFO can never stall the run.
unsigned attributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return attribute::directory;
  if (S_ISREG(info.st_mode)) return 0;
  return attribute::system;
}

class PosixDirectorySearch final : public DirectorySearch {
 public:
  PosixDirectorySearch(DIR* directory, Bytes leafPattern)
      : directory_(directory), leafPattern_(std::move(leafPattern)) {}
  ~PosixDirectorySearch() override { closedir(directory_); }

  unsigned attributes() const override { return attributes_; }

  bool next() override {
    while (dirent* entry = readdir(directory_)) {
      BytesView leaf(entry->d_name);
      if (!matchesPattern(leafPattern_, leaf)) continue;
      struct stat info;
      // A link that leads nowhere is a match that holds nothing.
      attributes_ = fstatat(dirfd(directory_), entry->d_name, &info, 0) == 0 ? attributesOf(info)
                                                                              : attribute::system;
      return true;
    }
    return false;
  }

 private:
  DIR* directory_;
  Bytes leafPattern_;
  unsigned attributes_ = 0;
};

class SingleEntry final : public DirectorySearch {
 public:
  explicit SingleEntry(unsigned attributes) : attributes_(attributes) {}
  unsigned attributes() const override { return attributes_; }
  bool next() override { return false; }

 private:
  unsigned attributes_;
};

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  ~PosixInputFile() override { ::close(fd_); }

  std::uint64_t length() const override { return static_cast<std::uint64_t>(info_.st_size); }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override {
    std::size_t got = 0;
    while (got < count) {
      ssize_t n = pread(fd_, into + got, count - got, static_cast<off_t>(offset + got));
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    return got;
  }

  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

 private:
  int fd_;
  struct stat info_;
};

class PosixOutputFile final : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override { close(); }

  bool write(const char* data, std::size_t count) override {
    while (count > 0) {
      ssize_t n = ::write(fd_, data, count);
      if (n > 0) {
        data += n;
        count -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  CopyResult copyFrom(InputFile& source, std::uint64_t offset, std::size_t count,
                      char* block) override {
    // The kernel copies without the data passing through the process. Any
    // refusal or failure falls back to reading and writing the rest of the
    // block, which also tells a read fault from a write fault.
    int from = static_cast<PosixInputFile&>(source).fd();
    while (count > 0 && copyInKernel_) {
      off_t at = static_cast<off_t>(offset);
      ssize_t n = copy_file_range(from, &at, fd_, nullptr, count, 0);
      if (n > 0) {
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == EPERM || errno == ETXTBSY)) {
        copyInKernel_ = false;
      }
      break;
    }
    if (count == 0) return CopyResult::copied;
    return OutputFile::copyFrom(source, offset, count, block);
  }

  bool close() override {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR;
  }

 private:
  int fd_;
  bool copyInKernel_ = true;
};

}  // namespace

std::unique_ptr<DirectorySearch> PosixFileSystem::findFirst(BytesView pattern) {
  if (!hasWildcard(pattern)) {
    Reached at(pattern);
    struct stat info;
    if (!at || fstatat(at.folder(), at.rest(), &info, 0) != 0) return nullptr;
    return std::make_unique<SingleEntry>(attributesOf(info));
  }
  // Wildcards act in the last part of the path; the folder is taken as named.
  // A zero byte in the last part matches no name, as no name holds one.
  std::size_t slash = pattern.rfind('/');
  Reached folder(slash == BytesView::npos ? BytesView(".") : pattern.substr(0, slash + 1));
  Bytes leaf(slash == BytesView::npos ? pattern : pattern.substr(slash + 1));
  int fd = folder ? openat(folder.folder(), folder.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return nullptr;
  DIR* directory = fdopendir(fd);
  if (!directory) {
    ::close(fd);
    return nullptr;
  }
  auto search = std::make_unique<PosixDirectorySearch>(directory, leaf);
  if (!search->next()) return nullptr;
  return search;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(BytesView name) {
  // O_NONBLOCK: should the name have become a FIFO since it was tested, the
  // open must not wait for a writer.
  Reached at(name);
  int fd = at ? openat(at.folder(), at.rest(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd, info);
}

EntryKind PosixFileSystem::entryKind(BytesView name) {
  Reached at(name);
  struct stat info;
  if (!at || fstatat(at.folder(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::none;
  return S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
}

bool PosixFileSystem::isSameFile(BytesView name, const InputFile& source) {
  Reached at(name);
  struct stat info;
  if (!at || fstatat(at.folder(), at.rest(), &info, 0) != 0) return false;
  const struct stat& input = static_cast<const PosixInputFile&>(source).info();
  return info.st_dev == input.st_dev && info.st_ino == input.st_ino;
}

std::unique_ptr<OutputFile> PosixFileSystem::create(BytesView name) {
  Reached at(name);
  int fd = at ? openat(at.folder(), at.rest(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666)
              : -1;
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixOutputFile>(fd);
}

bool PosixFileSystem::removeFile(BytesView name) {
  Reached at(name);
  return at && unlinkat(at.folder(), at.rest(), 0) == 0;
}

}  // namespace tamberlo
