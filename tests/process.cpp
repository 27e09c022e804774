#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tamberlo::test {

namespace {

// A descriptor that becomes readable when the process ends, where the
// kernel has them (Linux 5.3 and later); -1 elsewhere.
int endOf(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads what is there now; false once the descriptor has nothing more to
// give, ever (its end, or an error such as a pseudo-terminal's EIO).
bool readAvailable(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

pid_t startProcess(const std::vector<std::string>& command, const std::function<void()>& inChild) {
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (inChild) inChild();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

Collected collectProcess(pid_t pid, int out, int err) {
  Collected result;
  int ended = endOf(pid);
  pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {ended, POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) fcntl(fds[i].fd, F_SETFL, fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
  }
  // Until both have reached their end, or the process has ended: then once
  // more for what it wrote before.
  bool over = false;
  while (!over && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    // Without a descriptor for its end, the process is looked at now and then.
    int ready = poll(fds, 3, ended >= 0 ? -1 : 20);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll");
    over = ended >= 0 ? (fds[2].revents & POLLIN) != 0 : hasEnded(pid);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (!over && !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))) continue;
      if (!readAvailable(fds[i].fd, *into[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) close(fds[i].fd);
  }
  if (ended >= 0) close(ended);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

bool endsWithin(pid_t pid, int milliseconds) {
  for (int waited = 0; waited < milliseconds; ++waited) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

}  // namespace tamberlo::test
