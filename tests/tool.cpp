#include "tests/tool.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>
#include <stdexcept>

#include "tests/process.h"

namespace tamberlo::test {

std::vector<std::string> toolCommand() {
  const char* fromEnvironment = std::getenv("TAMBERLO_TOOL");
  std::istringstream command(fromEnvironment && *fromEnvironment ? fromEnvironment : TAMBERLO_TOOL_PATH);
  std::vector<std::string> words;
  for (std::string word; command >> word;) words.push_back(word);
  return words;
}

bool toolIsWindows() {
  const char* platform = std::getenv("TAMBERLO_TOOL_PLATFORM");
  return platform && std::string(platform) == "windows";
}

const std::vector<int>& endingSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> all = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
        SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) all.push_back(signal);
    return all;
  }();
  return signals;
}

bool toolHasRunner() { return toolCommand().size() > 1; }

namespace {
template <typename Header, typename ProgramHeader>
bool namesALoader(const std::string& bytes) {
  if (bytes.size() < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    if (header.e_phentsize < sizeof(ProgramHeader) || at + sizeof(ProgramHeader) > bytes.size()) return false;
    ProgramHeader program;
    std::memcpy(&program, bytes.data() + at, sizeof program);
    if (program.p_type == PT_INTERP) return true;
  }
  return false;
}
}  // namespace

long descriptorsToStart(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < EI_NIDENT || bytes.compare(0, SELFMAG, ELFMAG) != 0) {
    throw std::runtime_error("not an ELF program: " + program);
  }
  const bool dynamic = bytes[EI_CLASS] == ELFCLASS64 ? namesALoader<Elf64_Ehdr, Elf64_Phdr>(bytes)
                                                     : namesALoader<Elf32_Ehdr, Elf32_Phdr>(bytes);
  return dynamic ? 4 : 3;
}

std::string banner() {
  // The same whatever the release: the tool's own words, not its version.
  return "\r\nTamberlo v1.02b - raw sample data out of RIFF WAVE files\r\n\r\n";
}

namespace {

// Wine writes notices of its own to the standard error it shares with the
// program it runs: a line that begins with "wine: " (the prefix made or
// updated, a program not found), or with a thread number and a channel
// ("0024:fixme:", "0024:err:") for those that WINEDEBUG does not silence.
// Taken out of err, they are given back, in order.
std::string takeRunnerNotices(std::string& err) {
  static const std::regex notice("^(wine: |[0-9a-f]{4,}:(fixme|err|warn|trace):)");
  std::string kept, notices;
  for (std::size_t start = 0; start < err.size();) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    (std::regex_search(line, notice) ? notices : kept) += line;
    start = end;
  }
  err = kept;
  return notices;
}

// A directory of its own under /tmp, open to everyone, holding a copy of the
// program: another user must be able to run the tool wherever the build
// lies, also in a checkout under /root or under a directory made by mktemp -d,
// which only their owner may enter. Made once for the tests of a process and
// removed when it ends.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program) {
    std::string directory = "/tmp/tamberlo-tool-XXXXXX";
    if (!mkdtemp(directory.data()) || chmod(directory.c_str(), 0755) != 0) throw std::runtime_error("mkdtemp");
    directory_ = directory;
    path_ = directory + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, path_);
    if (chmod(path_.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path_);
  }
  ~ReachableCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// A seccomp filter that fails the calls refused, each with its error; every
// other call passes. The refusals of calls with flags look at the flag alone.
bool installRefusals(const std::vector<Refusal>& refusals) {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  struct Rule {
    long call;
    int argument;  // -1: the call whatever its arguments
    std::uint32_t value;
    bool atLeast = false;  // the argument at least value; else with the flag value set
  };
  // The low half of a 64-bit argument.
  constexpr std::uint32_t low = std::endian::native == std::endian::little ? 0 : 4;
  constexpr std::uint32_t unnamed = O_TMPFILE & ~O_DIRECTORY;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const Refusal& refusal : refusals) {
    std::vector<Rule> rules;
    switch (refusal.call) {
      case Refused::unnamedOpen:
        rules.push_back({__NR_openat, 2, unnamed});
#ifdef __NR_open
        rules.push_back({__NR_open, 1, unnamed});
#endif
        break;
      case Refused::linkByDescriptor: rules.push_back({__NR_linkat, 4, AT_EMPTY_PATH}); break;
      case Refused::copyFileRange: rules.push_back({__NR_copy_file_range, -1, 0}); break;
      // The output's descriptors, not those of the input and its
      // directory before them, nor those a dynamic loader opens and closes
      // before the program begins.
      case Refused::close: rules.push_back({__NR_close, 0, firstOutputDescriptor, true}); break;
      case Refused::remove:
        rules.push_back({__NR_unlinkat, -1, 0});
#ifdef __NR_unlink
        rules.push_back({__NR_unlink, -1, 0});
#endif
        break;
      case Refused::fsync: rules.push_back({__NR_fsync, -1, 0}); break;
    }
    const std::uint32_t refuse = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refusal.error) & SECCOMP_RET_DATA);
    for (const Rule& rule : rules) {
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
      if (rule.argument < 0) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rule.call), 0, 1));
      } else {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rule.call), 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                   static_cast<std::uint32_t>(offsetof(seccomp_data, args) + rule.argument * 8 + low)));
        program.push_back(BPF_JUMP(BPF_JMP | (rule.atLeast ? BPF_JGE : BPF_JSET) | BPF_K, rule.value, 0, 1));
      }
      program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
    }
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Hides /proc in a mount namespace of the child's own; as a user, in a user
// namespace of its own, with the user's own ids mapped, so that the files of
// the test stay the user's.
bool hideProc() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return written;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Private, so that nothing of this reaches the test's own namespace.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tamberlo-no-proc", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") == 0;
}

}  // namespace

// Held up: the tool sleeps while its pipe holds bytes nobody has read, and
// no more come. Whether it sleeps in write() or in poll() after EAGAIN, its
// state in /proc/PID/stat is S; bytes in the pipe (FIONREAD) show that it is
// past its start-up, and a count that stays the same that it waits for room.
void RunningTool::waitUntilHeldUp() const {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  auto sleeping = [&] {
    std::ifstream file(stat);
    std::string line;
    std::getline(file, line);
    std::size_t end = line.rfind(')');  // the command in front may hold blanks and ')'
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
  };
  auto waiting = [&] {
    int n = 0;
    return ioctl(out, FIONREAD, &n) == 0 && n > 0 && sleeping() ? n : 0;
  };
  int before = 0;
  for (int waited = 0; waited < 20000; ++waited) {
    int now = waiting();
    if (now > 0 && now == before) return;
    before = now;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return;
    }
    usleep(500);
  }
  throw std::runtime_error("the tool was never held up by its output");
}

std::string reachableByEveryone(const std::string& program) {
  static std::map<std::string, std::unique_ptr<ReachableCopy>> copies;
  auto& copy = copies[program];
  if (!copy) copy = std::make_unique<ReachableCopy>(program);
  return copy->path();
}

void RunningTool::readAtLeast(std::size_t count) {
  char buffer[4096];
  while (seen.size() < count) {
    ssize_t n = read(out, buffer, std::min(sizeof buffer, count - seen.size()));
    if (n > 0) {
      seen.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      throw std::runtime_error("the tool's output ended after " + std::to_string(seen.size()) + " bytes");
    }
  }
}

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options) {
  std::vector<std::string> command = options.command.empty() ? toolCommand() : options.command;
  // A runner in front of the program lies in a system directory; the program
  // itself may lie anywhere.
  const bool asNobody = options.unprivileged && geteuid() == 0;
  if (asNobody && !command.empty()) command.back() = reachableByEveryone(command.back());
  command.insert(command.end(), args.begin(), args.end());

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  if (options.watch && fcntl(outPipe[0], F_SETPIPE_SZ, 4096) < 0) throw std::runtime_error("F_SETPIPE_SZ");
  pid_t child = startProcess(command, [&] {
    // The signals as a shell hands them to a job it starts: none ignored,
    // none held back, whatever the test runner was started with.
    for (int ending : endingSignals()) signal(ending, SIG_DFL);
    if (options.ignoredSignal != 0) signal(options.ignoredSignal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    int stdinFd = open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
    dup2(stdinFd, 0);
    if (!options.stdoutPath.empty()) {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    } else {
      dup2(outPipe[1], 1);
      if (options.nonBlockingStdout) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    }
    dup2(errPipe[1], 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (options.closeStdoutReader) {
      // Wait until the parent has closed its end, so the pipe is broken from
      // the first write on.
      struct pollfd probe = {1, POLLERR, 0};
      while (poll(&probe, 1, 10) == 0) {
      }
    }
    if (options.fileSizeLimit >= 0) {
      // Wine is a POSIX process, and the Windows program in it cannot keep
      // SIGXFSZ from ending it; ignored, the limit serves the Windows build
      // as the full disk it stands for there.
      if (toolIsWindows()) signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (asNobody) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    if (options.watch) {
      // A run ended by SIGQUIT leaves no core file in the directory under
      // test, as with the core size limit most shells start with.
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
    }
    for (int fd : options.closedFds) close(fd);
    if (options.descriptorLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.descriptorLimit), static_cast<rlim_t>(options.descriptorLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.withoutProcfs && !hideProc()) _exit(124);
    if (!options.refusals.empty() && !installRefusals(options.refusals)) _exit(125);
  });
  close(outPipe[1]);
  close(errPipe[1]);
  std::string seen;
  if (options.closeStdoutReader) {
    close(outPipe[0]);
    outPipe[0] = -1;
  } else if (options.watch) {
    RunningTool running{child, outPipe[0], {}};
    options.watch(running);
    seen = running.seen;
  }
  Collected collected = collectProcess(child, outPipe[0], errPipe[0]);
  ToolRun result{seen + collected.out, collected.err, collected.status, collected.signal, {}};
  if (toolIsWindows()) {
    // Kept apart, and still shown in the test's log, where they may explain
    // a failure.
    result.runnerNotices = takeRunnerNotices(result.err);
    if (!result.runnerNotices.empty()) std::cerr << "Wine's own notices on standard error:\n" << result.runnerNotices;
  }
  return result;
}

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/tamberlo-test-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp");
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away from directories; give them back so they can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> entriesOf(const std::string& where) {
  std::vector<std::string> names;
  DIR* directory = opendir(where.c_str());
  if (!directory) throw std::runtime_error("cannot list " + where);
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tamberlo::test
