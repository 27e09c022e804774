#pragma once

// The lock that tells a scratch file whose writer is alive from one whose
// writer is gone: flock(2), held on the file from its making until it is
// renamed or removed. The system drops it with the last descriptor of the
// writer's open, so it goes with the process however that ends; NFS takes
// it to the server (as a lock of the whole file), and a FUSE filesystem
// keeps it in the kernel where its server does not take locks itself.
// flock and not fcntl's locks: those of a process go when any descriptor of
// the file is closed, which the end's dup2 and another job's open could do.

#include "platform/bytes.h"
#include "platform/files.h"

namespace tamberlo {

enum class WriterLock {
  held,       // taken, for as long as fd stays open
  taken,      // someone has it: a run that looks at the file to remove it
  unavailable  // the filesystem gives no locks: the file cannot be proven
};

// Takes the writer's lock on fd, a scratch file just made, without waiting.
WriterLock lockForWriting(int fd);

// Whether a directory entry's name follows the scratch-name rule.
bool isScratchName(BytesView name);

// The names in the directory (a descriptor opened for reading) that follow
// the scratch-name rule. Takes directory over and closes it.
std::vector<Bytes> scratchNamesIn(int directory);

// leaf in directory removed if nothing holds its writer's lock (see
// FileSystem::removeLeftScratch).
LeftScratchAnswer removeIfWriterGone(int directory, const char* leaf);

}  // namespace tamberlo
