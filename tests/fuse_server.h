#pragma once

// A FUSE file system that a test serves itself, in a thread of its own,
// through /dev/fuse: no FUSE library and no daemon to install, and answers
// that no real file system gives on demand.

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The kernel headers of older systems (Debian 11's) do not name this flag
// yet; a kernel that does not know it leaves it alone.
#ifndef FOPEN_NOFLUSH
#define FOPEN_NOFLUSH (1 << 5)
#endif

namespace tamberlo::test {

// A file system of one file, song.wav, that the test serves itself through
// /dev/fuse, the way a network file system answers: a read may meet EAGAIN,
// and the server may stop answering for a while, as a stopped daemon or a
// hard NFS mount whose server is down. Reads bypass the page cache
// (FOPEN_DIRECT_IO), so every read of the tool reaches the answer given
// here, with the descriptor's flags. Files may be made beside it, written,
// renamed and removed; their bytes are counted, not kept.
class EagainFileSystem {
 public:
  enum class Again { whileNonBlocking, once, never };

  EagainFileSystem(const std::string& mountPoint, std::string content, Again again)
      : mountPoint_(mountPoint), content_(std::move(content)), again_(again) {
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("tamberlo-test", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    wake_ = eventfd(0, EFD_CLOEXEC);
    server_ = std::thread([this] { serve(); });
  }
  ~EagainFileSystem() {
    if (fd_ < 0) return;
    resume();
    umount2(mountPoint_.c_str(), MNT_DETACH);
    // A detached mount is torn down, and the server's read ends, only once
    // nothing holds it any more; a tool still dying, or the kernel's own
    // late requests, could hold it for good. The server is told to leave,
    // and closing the device then ends whatever still waits on it.
    quit_ = true;
    setStopped(false);
    server_.join();
    close(wake_);
    close(fd_);
  }
  EagainFileSystem(const EagainFileSystem&) = delete;
  EagainFileSystem& operator=(const EagainFileSystem&) = delete;

  bool mounted() const { return fd_ >= 0; }
  int eagainAnswers() const { return eagain_; }

  // The server takes no request from now on, and so a request made meanwhile
  // waits in the kernel, where only a signal that ends the process ends the
  // wait (one that the server has taken is waited out whatever comes).
  void stop() { setStopped(true); }
  // As stop(), once the server has answered a request for which after(opcode,
  // body) is true. Set before the tool runs.
  void stopAfter(std::function<bool(std::uint32_t opcode, const char* body)> after) { stopAfter_ = std::move(after); }
  bool stopped() const { return stopped_; }
  void resume() { setStopped(false); }
  // The names made beside song.wav that are there now.
  std::vector<std::string> made() const {
    std::lock_guard<std::mutex> held(lock_);
    std::vector<std::string> names;
    for (const auto& [name, node] : nodes_) names.push_back(name);
    return names;
  }

 private:
  static constexpr std::uint64_t fileNode = 2;

  void setStopped(bool stopped) {
    stopped_ = stopped;
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) return;
  }

  void serve() {
    std::vector<char> request(FUSE_MIN_READ_BUFFER + 65536);
    for (;;) {
      pollfd ready[2] = {{wake_, POLLIN, 0}, {stopped_ ? -1 : fd_, POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) continue;
      if (ready[0].revents & POLLIN) {
        std::uint64_t count;
        if (read(wake_, &count, sizeof count) < 0) continue;
        if (quit_) return;
      }
      if (!(ready[1].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      ssize_t n = read(fd_, request.data(), request.size());
      if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;  // ENOENT: a request taken back
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // ENODEV once unmounted
      fuse_in_header in;
      std::memcpy(&in, request.data(), sizeof in);
      answer(in, request.data() + sizeof in);
      if (stopAfter_ && stopAfter_(in.opcode, request.data() + sizeof in)) stopped_ = true;
    }
  }

  template <typename Out>
  void reply(const fuse_in_header& in, const Out& out) { send(in, 0, &out, sizeof out); }

  void send(const fuse_in_header& in, int error, const void* data, std::size_t size) {
    fuse_out_header out{static_cast<std::uint32_t>(sizeof(fuse_out_header) + size), -error, in.unique};
    std::vector<char> bytes(sizeof out + size);
    std::memcpy(bytes.data(), &out, sizeof out);
    if (size > 0) std::memcpy(bytes.data() + sizeof out, data, size);
    if (write(fd_, bytes.data(), bytes.size()) < 0) return;  // the request was interrupted
  }

  fuse_attr attributes(std::uint64_t node) const {
    fuse_attr attr{};
    attr.ino = node;
    const bool file = node != FUSE_ROOT_ID;
    attr.mode = file ? S_IFREG | 0644 : S_IFDIR | 0755;
    attr.nlink = file ? 1 : 2;
    auto size = sizes_.find(node);
    attr.size = node == fileNode ? content_.size() : size != sizes_.end() ? size->second : 0;
    attr.blksize = 4096;
    return attr;
  }

  fuse_entry_out entry(std::uint64_t node) const {
    fuse_entry_out out{};
    out.nodeid = node;
    out.attr = attributes(node);
    return out;
  }

  void answer(const fuse_in_header& in, const char* body) {
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init;
        std::memcpy(&init, body, sizeof init);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_write = 65536;
        return reply(in, out);
      }
      case FUSE_LOOKUP: {
        std::lock_guard<std::mutex> held(lock_);
        auto made = nodes_.find(body);
        if (in.nodeid == FUSE_ROOT_ID && made != nodes_.end()) return reply(in, entry(made->second));
        if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, "song.wav") != 0) return send(in, ENOENT, nullptr, 0);
        return reply(in, entry(fileNode));
      }
      case FUSE_CREATE: {
        std::lock_guard<std::mutex> held(lock_);
        const std::uint64_t node = nextNode_++;
        nodes_[body + sizeof(fuse_create_in)] = node;
        sizes_[node] = 0;
        // No flush at the close either: a flush waits for the server whatever
        // comes, SIGKILL too, and so a process with a file open here could
        // not end while the server is stopped.
        struct {
          fuse_entry_out entry;
          fuse_open_out open;
        } out{entry(node), {}};
        out.open.open_flags = FOPEN_NOFLUSH;
        return reply(in, out);
      }
      case FUSE_WRITE: {
        fuse_write_in write;
        std::memcpy(&write, body, sizeof write);
        std::lock_guard<std::mutex> held(lock_);
        sizes_[in.nodeid] = std::max<std::uint64_t>(sizes_[in.nodeid], write.offset + write.size);
        fuse_write_out out{};
        out.size = write.size;
        return reply(in, out);
      }
      case FUSE_SETATTR: {
        fuse_attr_out out{};
        out.attr = attributes(in.nodeid);
        return reply(in, out);
      }
      case FUSE_UNLINK: {
        std::lock_guard<std::mutex> held(lock_);
        return send(in, nodes_.erase(body) == 1 ? 0 : ENOENT, nullptr, 0);
      }
      case FUSE_RENAME:
      case FUSE_RENAME2: {
        const char* from = body + (in.opcode == FUSE_RENAME ? sizeof(fuse_rename_in) : sizeof(fuse_rename2_in));
        const char* to = from + std::strlen(from) + 1;
        std::lock_guard<std::mutex> held(lock_);
        auto made = nodes_.find(from);
        if (made == nodes_.end()) return send(in, ENOENT, nullptr, 0);
        const std::uint64_t node = made->second;
        nodes_.erase(made);
        nodes_[to] = node;
        return send(in, 0, nullptr, 0);
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = attributes(in.nodeid);
        return reply(in, out);
      }
      case FUSE_OPEN: {
        // No flush at the close, which a read-only file needs none of: a
        // process that a signal ends closes its files without waiting for
        // the server then, as a flush waits whatever comes.
        fuse_open_out out{};
        out.open_flags = FOPEN_DIRECT_IO | FOPEN_NOFLUSH;
        return reply(in, out);
      }
      case FUSE_READ: {
        fuse_read_in read;
        std::memcpy(&read, body, sizeof read);
        // A bound keeps a tool that would ask for ever from holding the test.
        bool again = again_ == Again::once ? eagain_ == 0
                                           : again_ == Again::whileNonBlocking && (read.flags & O_NONBLOCK) && eagain_ < 10000;
        if (again) {
          ++eagain_;
          return send(in, EAGAIN, nullptr, 0);
        }
        if (again_ == Again::whileNonBlocking && (read.flags & O_NONBLOCK)) return send(in, EIO, nullptr, 0);
        std::size_t from = std::min<std::size_t>(read.offset, content_.size());
        std::size_t size = std::min<std::size_t>(read.size, content_.size() - from);
        return send(in, 0, content_.data() + from, size);
      }
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        return;  // no answer is awaited
      case FUSE_FLUSH:
      case FUSE_FSYNC:
      case FUSE_RELEASE:
      case FUSE_DESTROY:
        return send(in, 0, nullptr, 0);
      default:
        return send(in, ENOSYS, nullptr, 0);
    }
  }

  std::string mountPoint_;
  std::string content_;
  Again again_;
  int fd_ = -1;
  std::atomic<int> eagain_ = 0;
  int wake_ = -1;  // an eventfd that wakes the server when it is stopped or resumed
  std::atomic<bool> stopped_ = false;
  std::atomic<bool> quit_ = false;
  std::function<bool(std::uint32_t, const char*)> stopAfter_;
  mutable std::mutex lock_;  // the names made, read by the test meanwhile
  std::map<std::string, std::uint64_t> nodes_;
  std::map<std::uint64_t, std::uint64_t> sizes_;
  std::uint64_t nextNode_ = fileNode + 1;
  std::thread server_;
};

}  // namespace tamberlo::test
