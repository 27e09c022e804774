#include "platform/posix/ending_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/scratch_name.h"

namespace tamberlo {

// Every scratch name is made to fit directoryEntryRoom, and the registry
// keeps a copy of it in room of NAME_MAX bytes laid out beforehand.
static_assert(directoryEntryRoom <= NAME_MAX, "a scratch name must fit the room the registry keeps for it");

namespace {

// Which thread runs. Linux names it by its thread id (gettid, Linux only);
// elsewhere the address of an object of its own tells it from every other
// live thread, which is all the end asks: whether the thread a signal
// interrupts is the one ending the process.
using ThreadMark = std::uintptr_t;
ThreadMark thisThread() {
#if defined(__linux__) && defined(SYS_gettid)
  return static_cast<ThreadMark>(syscall(SYS_gettid));
#else
  static thread_local char mark;
  return reinterpret_cast<ThreadMark>(&mark);
#endif
}

// Every atomic that the removal touches (a mark is of a pointer's size).
static_assert(handlerSafeAtomic<unsigned, ATOMIC_INT_LOCK_FREE>);
static_assert(handlerSafeAtomic<int, ATOMIC_INT_LOCK_FREE>);
static_assert(handlerSafeAtomic<char, ATOMIC_CHAR_LOCK_FREE>);
static_assert(handlerSafeAtomic<ThreadMark, ATOMIC_POINTER_LOCK_FREE>);
static_assert(handlerSafeAtomic<void (*)(int), ATOMIC_POINTER_LOCK_FREE>);

// The signals of the header that every target has; the others are added
// where they are defined, the real-time ones as the C library numbers them.
const int fixedEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// A name armed for removal. Written by arm() under the lock, read by a signal
// handler without it: the handler takes a copy and keeps it only when the
// sequence number is the same after the copy as before it, and odd, that is
// armed and unchanged meanwhile (a sequence lock). Every field is atomic, so
// that a copy taken while another thread writes is merely thrown away.
struct Slot {
  std::atomic<unsigned> sequence{0};  // odd while armed
  // Read only while armed; zero, not -1, before, so that the table is
  // all zeros and costs the program file nothing (.bss, not .data).
  std::atomic<int> directory{0};
  std::atomic<char> leaf[NAME_MAX + 1] = {};
  // The scratch file's descriptor plus one, 0 for none: whoever exchanges
  // it for 0 first, its owner or the end, has it (see the header).
  std::atomic<int> descriptor{0};
};

Slot slots[scratchFileLimit];

// What only arm() and disarm() touch, under the lock.
struct Registry {
  std::mutex lock;
  bool slotTaken[scratchFileLimit] = {};
  std::size_t armedCount = 0;
  bool wholeRun = false;
  bool installed = false;
  bool handled[NSIG] = {};          // a handler of ours is in place
  struct sigaction before[NSIG] {};  // what was in place before it
};
Registry registry;

std::atomic<void (*)(int)> lastWordsFunction{nullptr};
std::atomic<int> ending{0};
// The thread whose signal is ending the process.
std::atomic<ThreadMark> endingThread{0};

// Threads between arming a name and knowing whether they made it. Another
// thread may make its name just after a signal's removal: the handler waits
// for each to remove its own (see ScratchRemoval::made) before the process
// dies, and for none that it interrupted itself.
std::atomic<int> making{0};
thread_local int makingHere = 0;  // of making, those of the calling thread

// Threads in a call on a scratch file's descriptor (ScratchRemoval::Use):
// the file is released, and so closed on a FUSE or NFS mount before its
// name goes, only once the last call that holds it has returned.
std::atomic<int> using_{0};
thread_local int usingHere = 0;

// Up to milliseconds, until count is down to own.
void waitUntil(const std::atomic<int>& count, int own, int milliseconds) {
  struct timespec pause = {0, 1000000};
  for (int waited = 0; waited < milliseconds && count.load() > own; ++waited) nanosleep(&pause, nullptr);
}

void waitForMakers() { waitUntil(making, makingHere, 2000); }

// The scratch files' descriptors, taken from their owners: each is made a
// duplicate of its directory's, so that the file is released while its
// number stays taken, and an owner that calls on it meanwhile fails (a
// directory takes no write and no link) instead of reaching a file that
// another thread has opened under the number.
void releaseDescriptors() {
  for (Slot& slot : slots) {
    const int descriptor = slot.descriptor.exchange(0) - 1;
    if (descriptor >= 0) dup2(slot.directory.load(), descriptor);
  }
  // Against a call that began before the exchange above was seen.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  waitUntil(using_, usingHere, 1000);
}

// The watchdog: a thread of its own, started with the handlers, that ends
// the process of the signal endingBound after the end began, wherever the
// end is held (see the header). It takes no signal itself.
struct Watchdog {
  sem_t start;
  std::atomic<int> signal{0};
  pid_t process = 0;  // the process that started it: a child of fork has none
};
Watchdog watchdog;

// The signal's default action set again, and the signal let through to
// this thread, so that raising it, or its coming, ends the process of it.
void takeDefaultAction(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void* watch(void*) {
  while (sem_wait(&watchdog.start) != 0) {
  }
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += std::chrono::seconds(endingBound).count();
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  // The signal's default action, taken in this thread, which is never held
  // in the kernel: it ends every thread of the process, those in a killable
  // wait of a filesystem too.
  const int signal = watchdog.signal.load();
  takeDefaultAction(signal);
  raise(signal);
  for (;;) pause();
}

// Under the lock, as the handlers are put in place.
void startWatchdog() {
  if (watchdog.process == getpid()) return;
  if (sem_init(&watchdog.start, 0, 0) != 0) return;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  // Started with every signal blocked, so that none is handled there.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, watch, nullptr) == 0) watchdog.process = getpid();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
}

// In the handler. Without the thread (the system would not give one), the
// alarm ends the process instead, of SIGALRM.
void setWatchdog(int signal) {
  if (watchdog.process == getpid()) {
    watchdog.signal.store(signal);
    sem_post(&watchdog.start);
    return;
  }
  takeDefaultAction(SIGALRM);
  alarm(static_cast<unsigned>(std::chrono::seconds(endingBound).count()));
}

void removeArmed() {
  for (Slot& slot : slots) {
    // A copy that keeps changing belongs to a thread that arms and disarms
    // meanwhile; its names come and go without this one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const unsigned before = slot.sequence.load(std::memory_order_acquire);
      if (before % 2 == 0) break;
      const int directory = slot.directory.load(std::memory_order_relaxed);
      char leaf[NAME_MAX + 1];
      for (std::size_t i = 0; i < sizeof leaf; ++i) {
        leaf[i] = slot.leaf[i].load(std::memory_order_relaxed);
        if (leaf[i] == '\0') break;
      }
      leaf[NAME_MAX] = '\0';
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
      unlinkat(directory, leaf, 0);
      break;
    }
  }
}

void removeArmedAndEnd(int signal) {
  // A second ending signal, taken by another thread while the first one's
  // removal runs, waits for the first to end the process.
  if (ending.exchange(1) != 0) {
    // The signal this thread raised to end the process, caught again by
    // handlers that another thread put back in place just before the end
    // began: the default action once more, and out, to be ended by it.
    if (endingThread.load() == thisThread()) {
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigaction(signal, &fallback, nullptr);
      raise(signal);
      return;
    }
    for (;;) pause();
  }
  endingThread.store(thisThread());
  const int saved = errno;
  setWatchdog(signal);
  // Said first, so that a filesystem that holds the removal up does not
  // keep them from the log.
  if (void (*lastWords)(int) = lastWordsFunction.load()) lastWords(signal);
  releaseDescriptors();
  removeArmed();
  waitForMakers();
  // A name whose copy kept changing under the first pass.
  removeArmed();
  // SA_RESETHAND put the default action back on entry, and the signal is
  // blocked while the handler runs: raised again, it ends the process, with
  // a core dump where that is its default, once the handler returns.
  raise(signal);
  errno = saved;
}

// Under the lock.
void install() {
  // Once an ending signal is being handled, nothing is put in place again.
  if (registry.installed || ending.load() != 0) return;
  registry.installed = true;
  startWatchdog();
  const sigset_t set = endingSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) != 1) continue;
    struct sigaction current {};
    // A signal ignored by whoever started the process (nohup, a background
    // job) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    struct sigaction removal {};
    removal.sa_handler = removeArmedAndEnd;
    removal.sa_flags = SA_RESETHAND;
    removal.sa_mask = set;
    if (sigaction(signal, &removal, nullptr) != 0) continue;
    registry.before[signal] = current;
    registry.handled[signal] = true;
  }
}

// Under the lock.
void uninstall() {
  if (!registry.installed || registry.wholeRun) return;
  registry.installed = false;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!registry.handled[signal]) continue;
    sigaction(signal, &registry.before[signal], nullptr);
    registry.handled[signal] = false;
  }
}

}  // namespace

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : fixedEndingSignals) sigaddset(&set, signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // Not every system has real-time signals (macOS, OpenBSD).
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

bool ScratchRemoval::arm(int directory, BytesView leaf) {
  disarm();
  if (leaf.size() > NAME_MAX || leaf.find('\0') != BytesView::npos) return false;
  making_ = true;
  making.fetch_add(1);
  ++makingHere;
  // Once a signal is ending the process, no name is made any more.
  if (ending.load() != 0) {
    endMaking();
    for (;;) pause();
  }
  std::lock_guard<std::mutex> held(registry.lock);
  std::size_t free = 0;
  while (free < scratchFileLimit && registry.slotTaken[free]) ++free;
  if (free == scratchFileLimit) {
    endMaking();
    return false;
  }
  registry.slotTaken[free] = true;
  // In place before the name is armed, so that a signal that comes as soon
  // as it is finds them there.
  if (registry.armedCount++ == 0) install();
  Slot& slot = slots[free];
  slot.directory.store(directory, std::memory_order_relaxed);
  for (std::size_t i = 0; i < leaf.size(); ++i) slot.leaf[i].store(leaf[i], std::memory_order_relaxed);
  slot.leaf[leaf.size()].store('\0', std::memory_order_relaxed);
  slot.descriptor.store(0, std::memory_order_relaxed);
  slot.sequence.store(slot.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  slot_ = static_cast<int>(free);
  return true;
}

void ScratchRemoval::made(int descriptor) {
  if (slot_ >= 0 && descriptor >= 0) {
    descriptor_ = descriptor;
    slots[slot_].descriptor.store(descriptor + 1);
  }
  // The handler marks the end before it removes: a name made before that
  // mark is seen here is one its removal comes after.
  if (slot_ >= 0 && ending.load() != 0) {
    char leaf[NAME_MAX + 1];
    for (std::size_t i = 0; i < sizeof leaf; ++i) leaf[i] = slots[slot_].leaf[i].load(std::memory_order_relaxed);
    leaf[NAME_MAX] = '\0';
    // Closed before its name goes, as the end closes the others, unless the
    // end has taken it already.
    if (descriptor_ >= 0 && slots[slot_].descriptor.exchange(0) != 0) ::close(descriptor_);
    unlinkat(slots[slot_].directory.load(std::memory_order_relaxed), leaf, 0);
    endMaking();
    for (;;) pause();
  }
  endMaking();
}

void ScratchRemoval::endMaking() {
  if (!making_) return;
  making_ = false;
  --makingHere;
  making.fetch_sub(1);
}

void ScratchRemoval::closing(int descriptor) {
  if (descriptor >= 0 && descriptor == descriptor_) takeDescriptorBack();
}

void ScratchRemoval::takeDescriptorBack() {
  if (descriptor_ < 0) return;
  const bool ours = slots[slot_].descriptor.exchange(0) != 0;
  descriptor_ = -1;
  // The end has it, and puts the directory's in its place: the number must
  // stay as it is until the process dies.
  if (!ours) {
    for (;;) pause();
  }
}

ScratchRemoval::Use::Use(const ScratchRemoval& removal) : counted_(removal.descriptor_ >= 0) {
  if (!counted_) return;
  ++usingHere;
  using_.fetch_add(1);
  // Against an end that takes the descriptor meanwhile (releaseDescriptors).
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

ScratchRemoval::Use::~Use() {
  if (!counted_) return;
  using_.fetch_sub(1);
  --usingHere;
}

void ScratchRemoval::disarm() {
  endMaking();
  if (slot_ < 0) return;
  takeDescriptorBack();
  std::lock_guard<std::mutex> held(registry.lock);
  Slot& slot = slots[slot_];
  slot.sequence.store(slot.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  registry.slotTaken[slot_] = false;
  slot_ = -1;
  if (--registry.armedCount == 0) uninstall();
}

ScratchRemoval& ScratchRemoval::operator=(ScratchRemoval&& other) noexcept {
  if (this != &other) {
    disarm();
    slot_ = other.slot_;
    making_ = other.making_;
    descriptor_ = other.descriptor_;
    other.slot_ = -1;
    other.making_ = false;
    other.descriptor_ = -1;
  }
  return *this;
}

void keepRemovalHandlersForWholeRun() {
  std::lock_guard<std::mutex> held(registry.lock);
  registry.wholeRun = true;
  install();
}

bool endingSignalTaken() { return ending.load() != 0; }

namespace {
thread_local sigset_t beforeHeld;
}

void holdEndingSignals() {
  static const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &beforeHeld);
}

void releaseEndingSignals() { pthread_sigmask(SIG_SETMASK, &beforeHeld, nullptr); }

void setLastWords(void (*lastWords)(int signal)) { lastWordsFunction.store(lastWords); }

}  // namespace tamberlo
