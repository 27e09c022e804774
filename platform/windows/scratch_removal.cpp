#include "platform/windows/scratch_removal.h"

#include <windows.h>

#include <atomic>

namespace tamberlo {

namespace {

// The file functions take a path of MAX_PATH - 1 characters, at the most,
// in the code page names are written in: up to 4 bytes a character (UTF-8).
constexpr std::size_t pathRoom = 4 * MAX_PATH;

struct Slot {
  std::atomic<unsigned> sequence{0};  // odd while armed
  std::atomic<bool> taken{false};     // by the ScratchRemoval that armed it
  std::atomic<char> path[pathRoom] = {};
};

Slot slots[scratchFileLimit];

std::atomic<int> ending{0};

// Threads between arming a name and knowing whether they made it: the
// handler waits for each to remove its own (see ScratchRemoval::made).
std::atomic<int> making{0};

// The armed path of a slot, as it was when read; false when the copy did
// not hold still, or the slot holds none.
bool copyOf(const Slot& slot, char (&path)[pathRoom]) {
  const unsigned before = slot.sequence.load(std::memory_order_acquire);
  if (before % 2 == 0) return false;
  for (std::size_t i = 0; i < pathRoom; ++i) {
    path[i] = slot.path[i].load(std::memory_order_relaxed);
    if (path[i] == '\0') break;
  }
  path[pathRoom - 1] = '\0';
  std::atomic_thread_fence(std::memory_order_acquire);
  return slot.sequence.load(std::memory_order_relaxed) == before;
}

void removeArmed() {
  for (const Slot& slot : slots) {
    char path[pathRoom];
    // A copy that keeps changing belongs to a job that arms and disarms
    // meanwhile; its names come and go without this one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (slot.sequence.load(std::memory_order_acquire) % 2 == 0) break;
      if (!copyOf(slot, path)) continue;
      DeleteFileA(path);
      break;
    }
  }
}

void waitForMakers() {
  for (int waited = 0; waited < 2000 && making.load() > 0; ++waited) Sleep(1);
}

[[noreturn]] void waitForTheEnd() {
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI removeArmedOnConsoleEvent(DWORD) {
  ending.store(1);
  removeArmed();
  waitForMakers();
  // A name whose copy kept changing under the first pass.
  removeArmed();
  return FALSE;  // the system's own handling then ends the process
}

}  // namespace

bool ScratchRemoval::arm(BytesView path) {
  disarm();
  if (path.size() >= pathRoom || path.find('\0') != BytesView::npos) return false;
  making_ = true;
  making.fetch_add(1);
  // Once a console event is ending the process, no name is made any more.
  if (ending.load() != 0) {
    endMaking();
    waitForTheEnd();
  }
  std::size_t free = 0;
  for (bool none = false; free < scratchFileLimit; ++free) {
    if (slots[free].taken.compare_exchange_strong(none, true, std::memory_order_acquire)) break;
    none = false;
  }
  if (free == scratchFileLimit) {
    endMaking();
    return false;
  }
  Slot& slot = slots[free];
  for (std::size_t i = 0; i < path.size(); ++i) slot.path[i].store(path[i], std::memory_order_relaxed);
  slot.path[path.size()].store('\0', std::memory_order_relaxed);
  slot.sequence.store(slot.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  slot_ = static_cast<int>(free);
  return true;
}

void ScratchRemoval::made() {
  // The handler marks the end before it removes: a file made before that
  // mark is seen here is one its removal comes after.
  if (slot_ >= 0 && ending.load() != 0) {
    char path[pathRoom];
    for (std::size_t i = 0; i < pathRoom; ++i) path[i] = slots[slot_].path[i].load(std::memory_order_relaxed);
    path[pathRoom - 1] = '\0';
    DeleteFileA(path);
    endMaking();
    waitForTheEnd();
  }
  endMaking();
}

void ScratchRemoval::endMaking() {
  if (!making_) return;
  making_ = false;
  making.fetch_sub(1);
}

void ScratchRemoval::disarm() {
  endMaking();
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.sequence.store(slot.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  slot.taken.store(false, std::memory_order_release);
  slot_ = -1;
}

bool consoleEventTaken() { return ending.load() != 0; }

void removeScratchFileOnConsoleEvents() { SetConsoleCtrlHandler(removeArmedOnConsoleEvent, TRUE); }

}  // namespace tamberlo
