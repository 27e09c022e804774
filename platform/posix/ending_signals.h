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
// the target has them, and SIGRTMIN to SIGRTMAX, where the system has
// real-time signals, as the C library hands them to programs. A signal
// that is ignored when the handlers are put in place stays ignored.
// SIGKILL cannot be caught, nor can the signals that the C library keeps
// for itself below SIGRTMIN (32 and 33 with glibc): those end the process
// at once and leave a scratch file where it is.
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
//
// A slot of the registry (scratchFileLimit of them) holds one armed name.
// arm() and disarm() write it under the lock; the removal reads it without
// one, and trusts a copy only while the slot's sequence number is odd and
// unchanged across the copy:
//
//   +--> [free]       sequence even: the removal passes it by
//   |       |
//   |     arm()        directory and leaf copied in, then the sequence
//   |       |          advanced to odd: the removal unlinks the name
//   |       v
//   +--- [making] ---- made() ----> [armed]
//   |   disarm(): the name was         |
//   |   not made (EEXIST, the          |
//   |   open failed)                   |
//   +--------------------------- disarm(): the name removed, or renamed
//                                 to its final name
//
// disarm() advances the sequence to even again: left odd, the next arm()
// of that slot would make it even, and the removal would pass its name by.
//
// The end, in the thread whose handler took the first ending signal:
//
//   mark the end          from here no arm() or made() makes a name, and a
//        |                second ending signal in another thread waits
//   remove the armed      each slot whose copy held still while odd
//        |
//   wait for the makers   threads in [making] (up to 2 s): made() removes
//        |                its own name once it sees the mark
//   remove the armed      again, for the copies that kept changing
//        |
//   the last words        setLastWords(), if set
//        |
//   raise the signal      its default action, put back on entry, ends the
//                         process once the handler returns

#include <atomic>
#include <csignal>
#include <cstddef>

#include "platform/bytes.h"

namespace tamberlo {

// Whether a signal handler may touch an atomic of type T: one that met a
// lock inside it, held by the thread it interrupted, would wait for ever.
// promise is the type's ATOMIC_..._LOCK_FREE. Most targets promise lock-free
// at build time (2); armel (ARMv5 has no atomic instruction: the kernel's
// helpers stand in, chosen as the program loads) and bytes on riscv64 with
// gcc 12 leave it to the processor (1), which no build can check; a target
// that says never (0) is refused.
template <typename T, int promise>
inline constexpr bool handlerSafeAtomic = std::atomic<T>::is_always_lock_free || promise == 1;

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
