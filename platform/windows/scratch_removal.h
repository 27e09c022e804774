#pragma once

// The scratch files that Ctrl-C, Ctrl-Break or a closed console window would
// leave behind are removed before the process ends: every one in flight, as
// a batch writes one output for each of its jobs at once.
//
// The system runs a console control handler on a thread of its own, while
// the jobs go on. A slot of the registry (scratchFileLimit of them) holds
// one armed path; a job arms and disarms its own slot, and the handler reads
// every slot without a lock, trusting a copy only while the slot's sequence
// number is odd and unchanged across the copy.
//
// The end, in the handler's thread:
//
//   mark the end          from here no arm() makes a name, and made()
//        |                removes its own name
//   remove the armed      each slot whose copy held still while odd: a file
//        |                still open for writing, opened with delete
//        |                sharing, goes when the process ends
//   wait for the makers   threads between arm() and made() (up to 2 s)
//        |
//   remove the armed      again, for the copies that kept changing
//
// and the system's own handling then ends the process.

#include <cstddef>

#include "platform/bytes.h"

namespace tamberlo {

// How many scratch files may be armed at once.
inline constexpr std::size_t scratchFileLimit = 1024;

// Makes those console events remove the armed scratch files before the
// process ends as usual. Called once, at start-up.
void removeScratchFileOnConsoleEvents();

// True once a console event has begun to end the process: what other
// threads do from then on may be undone by its removal, and is better left
// unsaid.
bool consoleEventTaken();

// One scratch file registered for removal. The order is arm(), make the
// file, made() (or disarm() when it was not made), and disarm() once it has
// gone: armed before it is made, so that no console event can fall between
// its making and its arming.
class ScratchRemoval {
 public:
  ScratchRemoval() = default;
  ~ScratchRemoval() { disarm(); }
  ScratchRemoval(const ScratchRemoval&) = delete;
  ScratchRemoval& operator=(const ScratchRemoval&) = delete;

  // False, and nothing armed, when path holds a zero byte or is longer than
  // the system's file functions take, or when scratchFileLimit paths are
  // armed already. Arms in place of the path armed before, if any.
  bool arm(BytesView path);
  // Once the armed file has been made. Where a console event is ending the
  // process meanwhile, its removal may have come before the file did: the
  // file is then removed here, and the thread waits for the process to end.
  void made();
  // Once the file has gone (removed, or moved to its final name), or was
  // not made.
  void disarm();

 private:
  void endMaking();

  int slot_ = -1;
  bool making_ = false;  // armed, and not yet known to be made or not
};

}  // namespace tamberlo
