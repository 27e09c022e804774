#pragma once

// How a file made without a name (O_TMPFILE, Linux only) is given one: by
// linking its descriptor (linkat with AT_EMPTY_PATH), or by linking its
// entry in /proc/self/fd. Kernels before 6.10 refuse the first to a user
// without CAP_DAC_READ_SEARCH, and a chroot or a container may have no
// /proc: where neither works, the file cannot be named at all, which must
// be known before anything at the output name is deleted.

namespace tamberlo {

enum class UnnamedLink { none, byDescriptor, throughProc };

// The first way that works for the unnamed file fd in the directory of the
// descriptor directory, asked of the system without making a name: each
// link is tried to ".", which a system that would make the link refuses
// with EEXIST only once it has found the file and its permission to link.
UnnamedLink workingUnnamedLink(int fd, int directory);

// The same, asked once for the process: the answer depends on the process
// alone, not on the file nor its directory. The first way needs, since
// Linux 6.10, a file opened with the process's credentials (which every
// unnamed file of the process is, the programs never changing theirs), or
// else CAP_DAC_READ_SEARCH; the second, /proc mounted in the process's
// view. A way that works is kept; none is asked again at the next file.
UnnamedLink learnedUnnamedLink(int fd, int directory);
// Where the way kept has stopped working (the credentials changed since it
// was learned): the way asked anew for fd, kept in its place.
UnnamedLink relearnedUnnamedLink(int fd, int directory);

// Links fd as leaf in directory the way given; false with errno as linkat
// set it (EEXIST: the name is taken).
bool linkUnnamed(UnnamedLink way, int fd, int directory, const char* leaf);

}  // namespace tamberlo
