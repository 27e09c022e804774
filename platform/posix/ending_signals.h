#pragma once

// Scratch files and the signals that end a process.
//
// A scratch file is an output written under a dot-named name of its own
// beside its final name until it is complete. A signal whose default action
// ends the process would leave it behind, so every such file is registered
// here while it may exist, and a signal removes them all before the process
// dies of it, with the status and the core dump it would have had.
//
// The signals: every one whose default action ends the process and that a
// program may catch, on the target the tool is built for: SIGHUP, SIGINT,
// SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
// SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGSYS, SIGIO (SIGPOLL), and SIGSTKFLT, SIGPWR, SIGEMT and SIGLOST where
// the target has them, and SIGRTMIN to SIGRTMAX as the C library hands
// them to programs. A signal that is ignored when the handlers are put in
// place stays ignored. SIGKILL cannot be caught, nor can the signals that
// the C library keeps for itself below SIGRTMIN (32 and 33 with glibc): those
// end the process at once and leave a scratch file where it is.
//
// When the handlers are in place:
// - By default, only while at least one scratch file is registered. While
//   none is, every signal keeps the disposition the process had, so that a
//   signal ends a run held in a killable wait of the kernel (a FUSE server
//   or a hard NFS mount that does not answer) at once: a caught signal does
//   not end such a wait, the default action does.
// - For the whole run, after keepRemovalHandlersForWholeRun(): for a
//   program that must have its last words said whenever it is ended.
//
// Threads: arming and disarming are safe from several threads at once (they
// take a lock, so never call them from a signal handler). The removal that a
// signal starts takes no lock and calls only async-signal-safe functions; it
// runs once, in the thread that took the first signal, and a second ending
// signal in another thread waits for it to end the process.

#include <csignal>
#include <cstddef>

#include "platform/bytes.h"

namespace tamberlo {

// How many scratch files may be registered at once.
inline constexpr std::size_t scratchFileLimit = 1024;

// One scratch file registered for removal: the name leaf in the directory of
// a descriptor that stays open while it is armed. The order is arm(), make
// the name, made() (or disarm() when it was not made), and disarm() once it
// has gone. A name is armed before it is made, so that no signal, in any
// thread, can fall between its making and its arming; should it turn out to
// be taken (an exclusive create meets EEXIST), it is disarmed again. A signal meanwhile removes that name too,
// which can only be a scratch file of the same output left by an earlier run
// that SIGKILL ended, since the name holds random digits.
class ScratchRemoval {
 public:
  ScratchRemoval() = default;
  ~ScratchRemoval() { disarm(); }
  // Moved within the thread that armed it.
  ScratchRemoval(ScratchRemoval&& other) noexcept : slot_(other.slot_), making_(other.making_) {
    other.slot_ = -1;
    other.making_ = false;
  }
  ScratchRemoval& operator=(ScratchRemoval&& other) noexcept;
  ScratchRemoval(const ScratchRemoval&) = delete;
  ScratchRemoval& operator=(const ScratchRemoval&) = delete;

  // False, and nothing armed, when leaf holds a zero byte or does not fit a
  // directory entry, or when scratchFileLimit names are armed already.
  // Arms in place of the name armed before, if any.
  bool arm(int directory, BytesView leaf);
  // Once the armed name has been made. A signal that another thread is
  // handling meanwhile may have run its removal before the name came into
  // being: the name is then removed here, and the thread waits for the
  // process to die, so that no scratch file outlives it.
  void made();
  // Once the name has gone (removed, or renamed to its final name).
  void disarm();
  bool armed() const { return slot_ >= 0; }

 private:
  void endMaking();

  int slot_ = -1;
  bool making_ = false;  // armed, and not yet known to be made or not
};

// Puts the handlers in place now and keeps them until the process ends.
void keepRemovalHandlersForWholeRun();

// A function that a signal runs once the scratch files are removed and
// before the process dies of the signal, with the signal's number. It runs
// in a signal handler: it may call async-signal-safe functions only (write,
// not printf), and it returns. Null for none. Set before a signal can come.
void setLastWords(void (*lastWords)(int signal));

// True once a signal has begun to end the process: what other threads do
// from then on may be undone by its removal, and is better left unsaid.
bool endingSignalTaken();

// The signals described above, as this target and its C library number them.
sigset_t endingSignals();

}  // namespace tamberlo
