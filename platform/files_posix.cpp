#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/pattern.h"

namespace tamberlo {

namespace {

// A name holding a zero byte names nothing the system could open.
std::optional<Bytes> pathOf(BytesView name) {
  if (name.find('\0') != BytesView::npos) return std::nullopt;
  return Bytes(name);
}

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
  PosixDirectorySearch(DIR* directory, Bytes folder, Bytes leafPattern)
      : directory_(directory), folder_(std::move(folder)), leafPattern_(std::move(leafPattern)) {}
  ~PosixDirectorySearch() override { closedir(directory_); }

  unsigned attributes() const override { return attributes_; }

  bool next() override {
    while (dirent* entry = readdir(directory_)) {
      BytesView leaf(entry->d_name);
      if (!matchesPattern(leafPattern_, leaf)) continue;
      Bytes path = folder_;
      path.append(leaf);
      struct stat info;
      // A link that leads nowhere is a match that holds nothing.
      attributes_ = stat(path.c_str(), &info) == 0 ? attributesOf(info) : attribute::system;
      return true;
    }
    return false;
  }

 private:
  DIR* directory_;
  Bytes folder_;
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
  std::optional<Bytes> path = pathOf(pattern);
  if (!path) return nullptr;
  if (!hasWildcard(*path)) {
    struct stat info;
    if (stat(path->c_str(), &info) != 0) return nullptr;
    return std::make_unique<SingleEntry>(attributesOf(info));
  }
  // Wildcards act in the last part of the path; the folder is taken as named.
  std::size_t slash = path->rfind('/');
  Bytes folder = slash == Bytes::npos ? Bytes() : path->substr(0, slash + 1);
  Bytes leaf = slash == Bytes::npos ? *path : path->substr(slash + 1);
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (!directory) return nullptr;
  auto search = std::make_unique<PosixDirectorySearch>(directory, folder, leaf);
  if (!search->next()) return nullptr;
  return search;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return nullptr;
  // O_NONBLOCK: should the name have become a FIFO since it was tested, the
  // open must not wait for a writer.
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd, info);
}

EntryKind PosixFileSystem::entryKind(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  struct stat info;
  if (!path || lstat(path->c_str(), &info) != 0) return EntryKind::none;
  return S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
}

bool PosixFileSystem::isSameFile(BytesView name, const InputFile& source) {
  std::optional<Bytes> path = pathOf(name);
  struct stat info;
  if (!path || stat(path->c_str(), &info) != 0) return false;
  const struct stat& input = static_cast<const PosixInputFile&>(source).info();
  return info.st_dev == input.st_dev && info.st_ino == input.st_ino;
}

std::unique_ptr<OutputFile> PosixFileSystem::create(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return nullptr;
  int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                0666);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixOutputFile>(fd);
}

bool PosixFileSystem::removeFile(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  return path && unlink(path->c_str()) == 0;
}

}  // namespace tamberlo
