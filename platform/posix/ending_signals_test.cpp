#include "platform/posix/ending_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

// Each case runs in a child of its own, whose dispositions and registry are
// its own: the child's status says how it ended, and a check that fails in
// it ends it with the status 100 + the check's number.
struct Ended {
  int status = -1;  // the exit status, or -1
  int signal = 0;   // the signal that ended it, or 0
};

// A child still there after patience is killed (SIGKILL).
Ended inChild(const std::function<void()>& body,
              std::chrono::milliseconds patience = std::chrono::milliseconds::max()) {
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const pid_t ended = waitpid(child, &status, patience == std::chrono::milliseconds::max() ? 0 : WNOHANG);
    if (ended == child) break;
    if (ended == 0 && std::chrono::steady_clock::now() - start > patience) kill(child, SIGKILL);
    if (ended == 0) usleep(1000);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void check(bool holds, int number) {
  if (!holds) _exit(100 + number);
}

class Scratch {
 public:
  Scratch() {
    std::string path = std::filesystem::temp_directory_path().string() + "/tamberlo-scratch-XXXXXX";
    if (!mkdtemp(path.data())) throw std::runtime_error("mkdtemp");
    path_ = path;
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Scratch() {
    close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::size_t entries() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) count += entry.exists() ? 1 : 0;
    return count;
  }
  // A file of that name made, as the output makes one: armed first.
  static bool make(int directory, const std::string& name) {
    int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string nameOf(int thread, int index) { return ".out." + std::to_string(thread) + "." + std::to_string(index); }

// A handler as sigaction keeps it (sighandler_t is glibc's name alone).
using Disposition = void (*)(int);
Disposition dispositionOf(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

int lastWordsPipe = -1;
void sayLastWords(int signal) {
  const char words[2] = {'W', static_cast<char>(signal)};
  if (write(lastWordsPipe, words, sizeof words) < 0) return;
}

// More names than a batch of 256 jobs holds at once, armed from several
// threads: a signal removes them all, says the last words, and the process
// dies of it. SIGIO and the real-time signals end a process as SIGTERM does.
TEST(EndingSignals, ASignalRemovesEveryArmedNameSaysTheLastWordsAndEndsTheProcess) {
  for (int signal : {SIGTERM, SIGIO, SIGRTMIN, SIGRTMAX}) {
    Scratch scratch;
    int words[2];
    ASSERT_EQ(pipe(words), 0);
    Ended ended = inChild([&] {
      close(words[0]);
      lastWordsPipe = words[1];
      setLastWords(sayLastWords);
      constexpr int threads = 4, each = 80;
      std::vector<ScratchRemoval> removals(threads * each);
      std::vector<std::thread> arming;
      for (int t = 0; t < threads; ++t) {
        arming.emplace_back([&, t] {
          for (int i = 0; i < each; ++i) {
            check(removals[t * each + i].arm(scratch.fd(), nameOf(t, i)), 1);
            check(Scratch::make(scratch.fd(), nameOf(t, i)), 2);
            removals[t * each + i].made();
          }
        });
      }
      for (std::thread& thread : arming) thread.join();
      kill(getpid(), signal);
      pause();
    });
    close(words[1]);
    char said[3] = {};
    EXPECT_EQ(read(words[0], said, sizeof said), 2) << signal;
    close(words[0]);
    EXPECT_EQ(said[0], 'W') << signal;
    EXPECT_EQ(said[1], static_cast<char>(signal)) << signal;
    EXPECT_EQ(ended.signal, signal) << "exit status " << ended.status;
    EXPECT_EQ(scratch.entries(), 0U) << signal;
  }
}

// Threads that make, arm, remove and disarm names as fast as they can, and
// a signal at a moment nobody chose: whatever each thread was doing, no
// name is left, since a name is armed before it is made and disarmed only
// once it has gone.
TEST(EndingSignals, NoNameOutlivesASignalAmidArmingAndDisarming) {
  for (int round = 0; round < 5; ++round) {
    Scratch scratch;
    std::atomic<bool> stop = false;
    pid_t child = fork();
    if (child == 0) {
      std::vector<std::thread> workers;
      for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
          ScratchRemoval removal;
          for (int i = 0; !stop; ++i) {
            const std::string name = nameOf(t, i);
            check(removal.arm(scratch.fd(), name), 1);
            check(Scratch::make(scratch.fd(), name), 2);
            removal.made();
            unlinkat(scratch.fd(), name.c_str(), 0);
            removal.disarm();
          }
        });
      }
      for (std::thread& worker : workers) worker.join();
      _exit(0);
    }
    usleep(20000 + round * 7000);
    kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << round << ": status " << status;
    EXPECT_EQ(scratch.entries(), 0U) << round;
  }
}

// An end held up for good (here in its last words, as a removal on a
// filesystem that does not answer holds it) still ends the process, of the
// signal, once endingBound has passed, and not before, whichever thread
// took the signal.
[[noreturn]] void heldForGood(int) {
  for (;;) pause();
}

TEST(EndingSignals, AnEndHeldUpForGoodEndsTheProcessOfTheSignalWithinTheBound) {
  for (bool inAnotherThread : {false, true}) {
    Scratch scratch;
    const auto start = std::chrono::steady_clock::now();
    Ended ended = inChild([&] {
      setLastWords(heldForGood);
      ScratchRemoval removal;
      check(removal.arm(scratch.fd(), ".held"), 1);
      check(Scratch::make(scratch.fd(), ".held"), 2);
      removal.made();
      if (!inAnotherThread) {
        kill(getpid(), SIGUSR1);
        pause();
      }
      // This thread takes no signal: another one handles it.
      sigset_t set = endingSignals();
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      std::thread taking([] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        for (;;) pause();
      });
      kill(getpid(), SIGUSR1);
      taking.join();
    }, std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ended.signal, SIGUSR1) << inAnotherThread << ": exit status " << ended.status;
    EXPECT_GE(took, endingBound - std::chrono::milliseconds(100)) << inAnotherThread;
    EXPECT_LT(took, endingBound + std::chrono::seconds(2)) << inAnotherThread;
    // Its removal never came.
    EXPECT_TRUE(std::filesystem::exists(scratch.path() + "/.held")) << inAnotherThread;
  }
}

// One output after another in a thread, as a batch makes them under scratch
// names where the filesystem has no unnamed files: the second arm takes the
// slot that the first one's disarm gave back, and a signal after the first
// file still removes the second one's name, and only that.
TEST(EndingSignals, ASlotArmedAgainAfterADisarmHasItsNewNameRemoved) {
  Scratch scratch;
  Ended ended = inChild([&] {
    ScratchRemoval removal;
    check(removal.arm(scratch.fd(), ".first"), 1);
    check(Scratch::make(scratch.fd(), ".first"), 2);
    removal.made();
    // Renamed to its final name, as a published output is.
    check(renameat(scratch.fd(), ".first", scratch.fd(), "first") == 0, 3);
    removal.disarm();
    check(removal.arm(scratch.fd(), ".second"), 4);
    check(Scratch::make(scratch.fd(), ".second"), 5);
    removal.made();
    kill(getpid(), SIGTERM);
    pause();
  });
  EXPECT_EQ(ended.signal, SIGTERM) << "exit status " << ended.status;
  EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/.second"));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() + "/first"));
  EXPECT_EQ(scratch.entries(), 1U);
}

// The handlers are in place while a name is armed, and only then, so that a
// signal ends the process in a killable wait of the kernel whenever nothing
// needs removing; a signal ignored stays ignored. Kept for a whole run, they
// stay when the last name goes.
TEST(EndingSignals, TheHandlersAreInPlaceOnlyWhileANameIsArmedOrForAWholeRun) {
  Scratch scratch;
  Ended ended = inChild([&] {
    signal(SIGHUP, SIG_IGN);
    check(dispositionOf(SIGTERM) == SIG_DFL, 1);
    {
      ScratchRemoval first, second;
      check(first.arm(scratch.fd(), ".a"), 2);
      check(second.arm(scratch.fd(), ".b"), 3);
      check(dispositionOf(SIGTERM) != SIG_DFL && dispositionOf(SIGRTMIN) != SIG_DFL, 4);
      check(dispositionOf(SIGHUP) == SIG_IGN, 5);
      first.disarm();
      check(dispositionOf(SIGTERM) != SIG_DFL, 6);
    }
    check(dispositionOf(SIGTERM) == SIG_DFL && dispositionOf(SIGRTMIN) == SIG_DFL, 7);
    check(dispositionOf(SIGHUP) == SIG_IGN, 8);
    keepRemovalHandlersForWholeRun();
    check(dispositionOf(SIGTERM) != SIG_DFL, 9);
    {
      ScratchRemoval removal;
      check(removal.arm(scratch.fd(), ".c"), 10);
    }
    check(dispositionOf(SIGTERM) != SIG_DFL, 11);
  });
  EXPECT_EQ(ended.status, 0);
}

// The bound: scratchFileLimit names at once and not one more, and a name
// that could not be a directory entry is never armed.
TEST(EndingSignals, ArmingFailsBeyondTheBoundAndForNamesNoDirectoryHolds) {
  Scratch scratch;
  Ended ended = inChild([&] {
    std::vector<ScratchRemoval> removals(scratchFileLimit + 1);
    for (std::size_t i = 0; i < scratchFileLimit; ++i) check(removals[i].arm(scratch.fd(), ".n" + std::to_string(i)), 1);
    check(!removals[scratchFileLimit].arm(scratch.fd(), ".one-more"), 2);
    removals[0].disarm();
    check(removals[scratchFileLimit].arm(scratch.fd(), ".one-more"), 3);
    ScratchRemoval odd;
    check(!odd.arm(scratch.fd(), std::string(".a\0b", 4)), 4);
    check(!odd.arm(scratch.fd(), std::string(256, 'x')), 5);
    check(!odd.armed(), 6);
  });
  EXPECT_EQ(ended.status, 0);
}

}  // namespace
}  // namespace tamberlo
