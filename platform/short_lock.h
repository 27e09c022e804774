#pragma once

// A lock held for a few hundred nanoseconds at a time, taken by every job
// once a file: one that finds it held tries again for a while before it
// sleeps, as a sleep and a wake cost the system tens of microseconds and
// the holder is about to let it go. A job that still finds it held then
// sleeps as on any mutex, so that a holder the system has put off costs
// no processor.

#include <mutex>

namespace tamberlo {

class ShortLock {
 public:
  void lock() {
    for (int tries = 0; tries < 100; ++tries) {
      if (mutex_.try_lock()) return;
      relax();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // Tells the processor that this is a wait, which on one with two
  // threads per core leaves the other its share.
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
    __asm__ __volatile__("yield");
#endif
  }

  std::mutex mutex_;
};

}  // namespace tamberlo
