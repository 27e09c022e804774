#include "platform/windows/scratch_removal.h"

#include <windows.h>

namespace tamberlo {

namespace {

// The scratch file's full path, for the console control handler, which
// the system runs on a thread of its own: the name is in place before the
// flag that arms it is set.
Bytes pendingPath;
volatile LONG pendingArmed = 0;

BOOL WINAPI removePendingOnConsoleEvent(DWORD) {
  // The file is open for writing meanwhile; opened with delete sharing, it
  // goes when the process ends.
  if (pendingArmed) DeleteFileA(pendingPath.c_str());
  return FALSE;  // the system's own handling then ends the process
}

}  // namespace

void armRemoval(const Bytes& path) {
  pendingPath = path;
  InterlockedExchange(&pendingArmed, 1);
}

void disarmRemoval() { InterlockedExchange(&pendingArmed, 0); }

void removeScratchFileOnConsoleEvents() { SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE); }

}  // namespace tamberlo
