/*
 * Reads a directory's entries into a two-bit hash filter, which can then say that a name was not
 * among them without asking the file system. Eight such listings are shared by the process behind
 * one mutex. A caller's object gets its own copy of one while the lock is held, so later lookups
 * and additions need no lock and leave the shared listing unchanged.
 */
#include "platform/posix/listed_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace tamberlo {

namespace {

// Two bit positions of a name, from one 64-bit FNV-1a hash.
std::uint64_t hashOf(BytesView name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char byte : name) {
    // Through unsigned char, since a signed char would be sign-extended and flip the hash's upper
    // bits for bytes above 127.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

bool ListedNames::list(int directory, const EachName& each) {
  // Cleared first, so that an early return leaves no older listing standing.
  listed_ = false;
  // Opened anew to be read: the descriptor held may be for searching only.
  int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct statvfs volume {};
  // A failure here costs only the name limit; the listing goes on.
  nameMax_ = fstatvfs(fd, &volume) == 0 ? volume.f_namemax : 0;
  DIR* entries = fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return false;
  }
  // From here the stream owns fd, and closedir closes both.
  if (!filter_) filter_ = std::make_unique<std::uint64_t[]>(bits / 64);
  std::memset(filter_.get(), 0, bits / 8);
  // Taken before the first entry is read, so the listing's age includes the time spent reading.
  listedAt_ = Clock::now();
  std::size_t names = 0;
  bool whole = true;
  for (;;) {
    // readdir gives null at the end and on an error alike: errno tells.
    errno = 0;
    const dirent* entry = readdir(entries);
    if (!entry) {
      whole = errno == 0;
      break;
    }
    if (each) each(BytesView(entry->d_name));
    if (++names > mostNames) {
      whole = false;
      if (!each) break;
    }
    if (whole) add(BytesView(entry->d_name));
  }
  closedir(entries);
  listed_ = whole;
  return listed_;
}

namespace {

// The listings shared, of the last few directories read.
struct SharedListing {
  std::uint64_t device = 0, inode = 0;
  ListedNames names;
};
std::mutex sharedLock;
SharedListing shared[8];

}  // namespace

void ListedNames::copyFrom(const ListedNames& other) {
  if (!filter_) filter_ = std::make_unique<std::uint64_t[]>(bits / 64);
  // The source must have been listed at least once, since list makes its filter; takeFrom copies
  // only after that.
  std::memcpy(filter_.get(), other.filter_.get(), bits / 8);
  listed_ = other.listed_;
  listedAt_ = other.listedAt_;
  nameMax_ = other.nameMax_;
}

ListedNames::Taken ListedNames::takeShared(int directory, std::uint64_t device, std::uint64_t inode,
                                           Clock::duration life) {
  // One lock serves all the slots, so a reading of another directory also gives busy.
  std::unique_lock<std::mutex> held(sharedLock, std::try_to_lock);
  if (!held) return Taken::busy;
  return takeFrom(directory, device, inode, &life, nullptr);
}

ListedNames::Taken ListedNames::listShared(int directory, std::uint64_t device, std::uint64_t inode,
                                           const EachName& each) {
  std::lock_guard<std::mutex> held(sharedLock);
  return takeFrom(directory, device, inode, nullptr, each);
}

// With sharedLock held. life: how old a listing may be taken; none: read
// anew whatever there is.
ListedNames::Taken ListedNames::takeFrom(int directory, std::uint64_t device, std::uint64_t inode,
                                         const Clock::duration* life, const EachName& each) {
  SharedListing* found = nullptr;
  SharedListing* oldest = &shared[0];
  for (SharedListing& listing : shared) {
    if (listing.names.listed() && listing.device == device && listing.inode == inode) found = &listing;
    if (!listing.names.listed() || listing.names.listedAt() < oldest->names.listedAt()) oldest = &listing;
  }
  if (!found || !life || Clock::now() - found->names.listedAt() > *life) {
    // A directory already held keeps its slot, so it never fills two; otherwise the oldest gives
    // way.
    found = found ? found : oldest;
    found->device = device;
    found->inode = inode;
    if (!found->names.list(directory, each)) return Taken::unlisted;
  }
  copyFrom(found->names);
  return Taken::taken;
}

// The two bits of a name's hash, and where they are.
struct ListedNames::Bits {
  explicit Bits(BytesView name) {
    std::uint64_t hash = hashOf(name);
    // The low half and the high half of the hash each give a position below 2^19. Position 130,
    // for example, is word 2, mask 1 << 2.
    const std::uint64_t positions[] = {hash % bits, (hash >> 32) % bits};
    for (int i = 0; i < 2; ++i) {
      word[i] = static_cast<std::size_t>(positions[i] / 64);
      mask[i] = std::uint64_t{1} << (positions[i] % 64);
    }
  }
  std::size_t word[2];
  std::uint64_t mask[2];
};

void ListedNames::add(BytesView leaf) {
  if (!filter_) return;
  Bits bits(leaf);
  for (int i = 0; i < 2; ++i) filter_[bits.word[i]] |= bits.mask[i];
}

bool ListedNames::mayHoldThenAdd(BytesView leaf) {
  if (!filter_) return true;
  Bits bits(leaf);
  // Worked out before the bits are set below, or every name would seem present. Without a listing
  // the answer is always true.
  const bool held = !listed_ || ((filter_[bits.word[0]] & bits.mask[0]) != 0 && (filter_[bits.word[1]] & bits.mask[1]) != 0);
  for (int i = 0; i < 2; ++i) filter_[bits.word[i]] |= bits.mask[i];
  return held;
}

}  // namespace tamberlo
