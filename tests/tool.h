#pragma once

// Runs the built tool as a process, the way its users do, and gives back
// what the contract is made of: the bytes on standard output, the bytes on
// standard error (always none), and the exit status.

#include <sys/types.h>

#include <cerrno>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tamberlo::test {

struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the process did not exit
  int signal = 0;   // the signal that ended the process, if one did
  std::string runnerNotices;  // what Wine wrote of its own to standard error, taken out of err
};

// The tool while it runs, as whileRunning() hands it to the test: its
// process, and the part of its standard output read so far.
struct RunningTool {
  pid_t pid = -1;
  int out = -1;
  std::string seen;
  // Reads standard output until at least count bytes have come, or it ends.
  void readAtLeast(std::size_t count);
  // Waits until the tool sleeps for room in its full output pipe (or has
  // ended).
  void waitUntilHeldUp() const;
};

// A system call the seccomp filter refuses to the tool, with the error a
// real system gives there.
enum class Refused {
  unnamedOpen,        // open and openat with O_TMPFILE, as a filesystem without unnamed files
  linkByDescriptor,   // linkat with AT_EMPTY_PATH, as a kernel refuses it to an unprivileged user
  copyFileRange,      // copy_file_range, as across filesystems or on an older kernel
  close,              // the close of the output, as NFS reports a write-back error there
  remove,             // unlink and unlinkat, as a filesystem that refuses every delete
  fsync,              // fsync, as a failing disk or a server's write-back error reports it
};
// Standard input, output and error, the input and the output's directory
// come first.
inline constexpr unsigned firstOutputDescriptor = 5;
struct Refusal {
  Refused call;
  int error;
};

struct ToolOptions {
  std::string cwd;                // empty: the test's own
  std::vector<int> closedFds;     // standard descriptors closed in the child
  std::string stdoutPath;         // non-empty: standard output goes to this file
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, as ulimit -f sets it
  bool closeStdoutReader = false; // standard output is a pipe whose reader has gone
  bool unprivileged = false;      // run as nobody when the tests run as root
  std::function<void(RunningTool&)> watch;  // runs while the tool runs
  std::vector<Refusal> refusals;  // system calls that fail for the tool
  long descriptorLimit = -1;      // RLIMIT_NOFILE, as ulimit -n sets it
  int ignoredSignal = 0;          // a signal the tool inherits ignored, as nohup leaves SIGHUP
  bool nonBlockingStdout = false; // the standard output pipe is left O_NONBLOCK
  std::vector<std::string> command;  // non-empty: run in place of the tool's command, args after it
  std::string stdinPath;          // non-empty: standard input comes from this file, not /dev/null
  bool withoutProcfs = false;     // /proc hidden from the tool

  ToolOptions& closing(std::vector<int> fds) { closedFds = std::move(fds); return *this; }
  ToolOptions& stdoutTo(std::string path) { stdoutPath = std::move(path); return *this; }
  ToolOptions& limitFileSize(long bytes) { fileSizeLimit = bytes; return *this; }
  ToolOptions& withReaderGone() { closeStdoutReader = true; return *this; }
  // For tests of permissions: root may read and write everything. The directory the
  // tool works in must then be open to nobody; the tool is run from a copy
  // that nobody can reach (reachableByEveryone).
  ToolOptions& withoutPrivileges() { unprivileged = true; return *this; }
  // Standard output is then a pipe of one page that is not read until step
  // has returned: step runs once the tool has filled the page and waits in
  // its next write, at a point the test can tell from the bytes it wrote.
  ToolOptions& whileHeldUp(std::function<void()> step) {
    return whileRunning([step = std::move(step)](RunningTool& tool) {
      tool.waitUntilHeldUp();
      step();
    });
  }
  // Standard output is then a pipe of one page that step reads as far as
  // it likes: the tool gets no further than a page beyond that until step
  // has returned. What step has read is part of ToolRun::out.
  ToolOptions& whileRunning(std::function<void(RunningTool&)> step) { watch = std::move(step); return *this; }
  ToolOptions& refusing(Refused call, int error) { refusals.push_back({call, error}); return *this; }
  // As on a filesystem without unnamed files: the system answers every
  // open with O_TMPFILE by EOPNOTSUPP, so the tool takes its other way.
  ToolOptions& withoutUnnamedFiles() { return refusing(Refused::unnamedOpen, EOPNOTSUPP); }
  ToolOptions& limitDescriptors(long count) { descriptorLimit = count; return *this; }
  // Every other signal is at its default, as a shell starts a job.
  ToolOptions& leavingIgnored(int signal) { ignoredSignal = signal; return *this; }
  // As a Node.js parent or a CI runner leaves it: a write to the full pipe
  // fails with EAGAIN instead of waiting.
  ToolOptions& withNonBlockingOutput() { nonBlockingStdout = true; return *this; }
  // As in a chroot or a container without /proc: the tool runs in a mount
  // namespace of its own (in a user namespace too, when the tests do not run
  // as root) where an empty tmpfs lies over /proc. A child that cannot have
  // that ends with status 124 before the tool starts.
  ToolOptions& withoutProc() { withoutProcfs = true; return *this; }
  // Another program in the tool's place, such as one that starts the tool
  // in a way only a program can.
  ToolOptions& through(std::vector<std::string> program) { command = std::move(program); return *this; }
};

// Runs in the directory given.
inline ToolOptions in(const std::string& cwd) {
  ToolOptions options;
  options.cwd = cwd;
  return options;
}

// The command that runs the tool under test: TAMBERLO_TOOL from the
// environment, split at blanks since it may carry a runner in front of the
// program (Wine, qemu-user), else the tool built beside the tests.
std::vector<std::string> toolCommand();

// Every signal whose default action ends a process, as far as the system
// defines it, SIGIO and the real-time ones as the C library numbers them:
// SIGKILL aside, those the tool may catch.
const std::vector<int>& endingSignals();

// True when a runner (Wine, qemu-user) stands in front of the program.
bool toolHasRunner();

// The fewest descriptors (ulimit -n) under which the program given starts:
// the standard three, and for a dynamically linked one (an ELF file that
// names a loader) one more, as the loader opens each library it maps on a
// descriptor of its own before it closes it again.
long descriptorsToStart(const std::string& program);
// Why a sanitized build skips the tests of descriptor limits: with every
// descriptor taken, UndefinedBehaviorSanitizer cannot open the pipe through
// which it reads an object's memory, and reports a sound virtual call as one
// on an invalid object.
inline constexpr const char* sanitizerWantsDescriptors =
    "UndefinedBehaviorSanitizer opens a pipe of its own to check each virtual call, and with no descriptor left "
    "reports a sound object as invalid";

// True when the tool under test is the Windows build, run through Wine
// (TAMBERLO_TOOL_PLATFORM=windows). Cases made of POSIX entries (FIFOs,
// symbolic links, closed descriptors, other users' permissions) skip then.
bool toolIsWindows();

// A copy of the program, for another user to run, in a directory under /tmp
// that everyone may enter; the same copy for each call with that program.
std::string reachableByEveryone(const std::string& program);

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// The lines every run begins with.
std::string banner();

// A directory of its own for each test, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);  // without following a link
// The names in a directory, sorted, without . and ..
std::vector<std::string> entriesOf(const std::string& directory);

}  // namespace tamberlo::test
