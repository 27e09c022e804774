#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamberlo::test {

// A chain of directories of 200-byte names, whose path passes PATH_MAX from
// 21 levels on, made and removed one step at a time, since no call takes
// such a path whole. With no levels, the base directory itself.
class DeepDirectory {
 public:
  DeepDirectory(const std::string& base, int levels) {
    const std::string part(200, 'd');
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    fds_.push_back(fd);
    for (int i = 0; i < levels; ++i) {
      if (mkdirat(fd, part.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
      fd = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      fds_.push_back(fd);
      relative_ += part + "/";
    }
  }
  ~DeepDirectory() {
    for (const std::string& name : files_) unlinkat(fds_.back(), name.c_str(), 0);
    for (std::size_t i = fds_.size() - 1; i > 0; --i) {
      close(fds_[i]);
      unlinkat(fds_[i - 1], std::string(200, 'd').c_str(), AT_REMOVEDIR);
    }
    close(fds_[0]);
  }
  void write(const std::string& name, const std::string& bytes) {
    int fd = openat(fds_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    if (!written) throw std::runtime_error("cannot write " + name);
    files_.push_back(name);
  }
  std::string read(const std::string& name) {
    files_.push_back(name);
    int fd = openat(fds_.back(), name.c_str(), O_RDONLY);
    if (fd < 0) return "(missing)";
    std::string bytes(1 << 16, '\0');
    ssize_t n = ::read(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  bool has(const std::string& name) const {
    struct stat info;
    return fstatat(fds_.back(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  void shorten(const std::string& name, off_t length) {
    int fd = openat(fds_.back(), name.c_str(), O_WRONLY);
    if (fd < 0 || ftruncate(fd, length) != 0) throw std::runtime_error("shorten");
    close(fd);
  }
  // The names in the last directory, sorted, without . and ..
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* directory = fdopendir(openat(fds_.back(), ".", O_RDONLY | O_DIRECTORY));
    if (!directory) throw std::runtime_error("cannot list the last directory");
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The path of the last directory from the base, each part with its
  // slash; empty with no levels.
  const std::string& relative() const { return relative_; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> files_;
  std::string relative_;
};

}  // namespace tamberlo::test
