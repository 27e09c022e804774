#include "platform/posix/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

// Every signal whose default action ends the process and that a handler may
// catch: those a user or a batch system sends (job schedulers warn with
// SIGUSR1 and SIGUSR2, CPU limits send SIGXCPU) and those that dump core.
// SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are ignored at start-up,
// since a failed write is reported like any other.
const int endingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Every scratch name is made to fit directoryEntryRoom, and the handler
// keeps a copy of it in room of NAME_MAX bytes laid out beforehand.
static_assert(directoryEntryRoom <= NAME_MAX, "a scratch name must fit the room the handler keeps for it");

struct PendingRemoval {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char leaf[NAME_MAX + 1] = {};
};
PendingRemoval pending;

void removePendingAndEnd(int signal) {
  int saved = errno;
  if (pending.armed) unlinkat(pending.directory, pending.leaf, 0);
  // The handler was reset to the default on entry and the signal is blocked
  // while it runs: raised again, it ends the process, with a core dump where
  // that is its default, once the handler returns.
  raise(signal);
  errno = saved;
}

sigset_t endingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : endingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void removeScratchFileOnEndingSignals() {
  const sigset_t all = endingSet();
  for (int signal : endingSignals) {
    struct sigaction current {};
    // A signal ignored by whoever started the tool (nohup, a background job)
    // stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removal {};
    removal.sa_handler = removePendingAndEnd;
    removal.sa_flags = SA_RESETHAND;
    removal.sa_mask = all;
    sigaction(signal, &removal, nullptr);
  }
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t held = endingSet();
  sigprocmask(SIG_BLOCK, &held, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void armRemoval(int directory, const Bytes& leaf) {
  std::memcpy(pending.leaf, leaf.c_str(), leaf.size() + 1);
  pending.directory = directory;
  pending.armed = 1;
}

void disarmRemoval() { pending.armed = 0; }

}  // namespace tamberlo
