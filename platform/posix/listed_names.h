#pragma once

// The names a directory held when it was last read, for a batch that makes
// one output after another in it: a look at a name that does not exist
// takes the directory's lock on some file systems (tmpfs), as the links of
// the other jobs do, where the listing takes it once. The names are kept
// as a filter of their hashes, of a size that does not grow with the
// directory: a name that was not there is told so for certain; one that
// was, or that shares its bits with one that was, may be there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/bytes.h"

namespace tamberlo {

class ListedNames {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the directory of the descriptor (held to search it, see
  // long_path.h) anew, each name handed to each as well when it is given.
  // False, and nothing told, when it cannot be read or holds more names
  // than the filter tells apart; each is handed every name all the same.
  using EachName = std::function<void(BytesView)>;
  bool list(int directory, const EachName& each = nullptr);
  // Forgets the listing.
  void clear() { listed_ = false; }
  // Takes the listing of the directory (device, inode) that the process's
  // jobs share, read anew by the first that finds it older than life: one
  // reading for them all. Nothing is taken when another job is reading one
  // now (busy), or when the directory cannot be read or holds more names
  // than the filter tells apart (unlisted).
  enum class Taken { taken, busy, unlisted };
  Taken takeShared(int directory, std::uint64_t device, std::uint64_t inode, Clock::duration life);
  // The shared listing read anew now, each name handed to each as it is
  // read, for a look at the directory that needs every name: the jobs that
  // come meanwhile wait for it rather than look name by name.
  Taken listShared(int directory, std::uint64_t device, std::uint64_t inode, const EachName& each);

  bool listed() const { return listed_; }
  Clock::time_point listedAt() const { return listedAt_; }
  // A name taken for there from now on, as if it had been listed.
  void add(BytesView leaf);
  // False only when leaf was not in the directory as it was listed, nor
  // added since; then added, as by add.
  bool mayHoldThenAdd(BytesView leaf);
  // The longest name the directory's file system takes, 0 when not known.
  std::size_t nameMax() const { return nameMax_; }

 private:
  static constexpr std::size_t bits = std::size_t{1} << 19;  // 64 KiB
  // Beyond this many names, most are told "may be there".
  static constexpr std::size_t mostNames = bits / 16;

  struct Bits;  // where a name's two bits are

  void copyFrom(const ListedNames& other);
  Taken takeFrom(int directory, std::uint64_t device, std::uint64_t inode, const Clock::duration* life,
                 const EachName& each);

  std::unique_ptr<std::uint64_t[]> filter_;
  bool listed_ = false;
  Clock::time_point listedAt_;
  std::size_t nameMax_ = 0;
};

}  // namespace tamberlo
