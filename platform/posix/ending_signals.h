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
// A slot also holds the scratch file's descriptor once it is made, so that
// the end closes the file before it removes the name: a FUSE or NFS mount
// keeps the name of a file still open as a hidden one (.fuse_hidden*,
// .nfs*) until the file is closed. Whoever exchanges the descriptor for
// none first has it, the owner or the end:
//
//   made(fd) ----> [held by the slot] ---- closing(fd), disarm(): the owner
//                        |                  takes it back, and closes it
//                        |
//                  the end takes it: dup2(directory, fd) releases the file
//                  and keeps the number taken, so that no other thread's
//                  open gets it while the owner may still call on it (its
//                  write or copy then fails); an owner that finds it taken
//                  waits for the process to die, and never closes it
//
// The end waits (up to 1 s) for the calls on a descriptor that began before
// it took it (ScratchRemoval::Use), since such a call holds the file open.
//
// The end, in the thread whose handler took the first ending signal:
//
//   mark the end          from here no arm() or made() makes a name, and a
//        |                second ending signal in another thread waits
//   set the watchdog      endingBound from now the process dies of the
//        |                signal, wherever the steps below are held
//   the last words        setLastWords(), if set: first, so that they are
//        |                written though a filesystem holds the removal up
//   take the descriptors  and wait for the calls on them (up to 1 s)
//        |
//   remove the armed      each slot whose copy held still while odd
//        |
//   wait for the makers   threads in [making] (up to 2 s): made() removes
//        |                its own name once it sees the mark
//   remove the armed      again, for the copies that kept changing
//        |
//   raise the signal      its default action, put back on entry, ends the
//                         process once the handler returns
//
// The watchdog is a thread started with the handlers, with every signal
// blocked; at its time it takes the signal's default action itself, which
// ends every thread, also one held in a killable wait of a filesystem that
// does not answer (a caught signal ends no such wait). The scratch files
// whose removal was held up then stay. Where the system gives no thread,
// an alarm() stands in, and the process dies of SIGALRM.

#include <atomic>
#include <chrono>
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

// How long after an ending signal the process has died of it, at the most.
inline constexpr std::chrono::seconds endingBound{5};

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
  ScratchRemoval(ScratchRemoval&& other) noexcept
      : slot_(other.slot_), making_(other.making_), descriptor_(other.descriptor_) {
    other.slot_ = -1;
    other.making_ = false;
    other.descriptor_ = -1;
  }
  ScratchRemoval& operator=(ScratchRemoval&& other) noexcept;
  ScratchRemoval(const ScratchRemoval&) = delete;
  ScratchRemoval& operator=(const ScratchRemoval&) = delete;

  // False, and nothing armed, when leaf holds a zero byte or does not fit a
  // directory entry, or when scratchFileLimit names are armed already.
  // Arms in place of the name armed before, if any.
  bool arm(int directory, BytesView leaf);
  // Once the armed name has been made, with the descriptor open on it, if
  // any, for the end to close first. A signal that another thread is
  // handling meanwhile may have run its removal before the name came into
  // being: the name is then removed here, and the thread waits for the
  // process to die, so that no scratch file outlives it.
  void made(int descriptor = -1);
  // Before descriptor is closed: the slot gives it back. Where the end has
  // taken it, the thread waits for the process to die instead.
  void closing(int descriptor);
  // Once the name has gone (removed, or renamed to its final name); takes
  // the descriptor back as closing() does.
  void disarm();
  bool armed() const { return slot_ >= 0; }

  // Held around each call on the descriptor (a write, a copy), so that the
  // end closes the file only once the call has returned.
  class Use {
   public:
    explicit Use(const ScratchRemoval& removal);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    bool counted_;
  };

 private:
  void endMaking();
  void takeDescriptorBack();

  int slot_ = -1;
  bool making_ = false;  // armed, and not yet known to be made or not
  int descriptor_ = -1;  // handed to the slot by made()
};

// Puts the handlers in place now and keeps them until the process ends.
void keepRemovalHandlersForWholeRun();

// A function that a signal runs first, before the scratch files are
// removed and the process dies of the signal, with the signal's number. It runs
// in a signal handler: it may call async-signal-safe functions only (write,
// not printf), and it returns. Null for none. Set before a signal can come.
void setLastWords(void (*lastWords)(int signal));

// Ending signals held off the calling thread, and let in again: around a
// line that the last words must follow, so that no handler runs in the
// thread halfway through it. Not nested.
void holdEndingSignals();
void releaseEndingSignals();

// True once a signal has begun to end the process: what other threads do
// from then on may be undone by its removal, and is better left unsaid.
bool endingSignalTaken();

// The signals described above, as this target and its C library number them.
sigset_t endingSignals();

}  // namespace tamberlo
