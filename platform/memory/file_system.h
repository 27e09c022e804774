#pragma once

// A FileSystem held in memory, for tests and the fuzzer. It answers as the
// POSIX one does on the same entries, and each operation can be made to fail
// on purpose, at exactly the call where a real system could fail, with the
// error number a real system gives there.

#include <cerrno>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "platform/files.h"

namespace tamberlo {

// A file's bytes, shared by the entries and the inputs that hold it, as an
// inode is, with the faults of reading it.
struct MemoryFile {
  Bytes bytes;
  // Reads deliver nothing from this offset on, failing with readError: a
  // failing disk under this file alone.
  std::uint64_t readableUpTo = UINT64_MAX;
  int readError = EIO;
  FileTime modified;  // when its bytes were last written
};

struct MemoryEntry {
  enum class Kind { file, directory, special, link };
  Kind kind = Kind::file;
  // As a directory search reports a file: readOnly, hidden and archive may
  // be set for the run's existence test; the other kinds get theirs from
  // what they are, as the POSIX system gives them.
  unsigned attributes = 0;
  std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();  // a file's
  Bytes target;           // a link's: the name it leads to
  bool writable = true;   // a directory's: entries can be made and deleted in it
  // The faults of this entry alone, each the error number its call fails
  // with; 0: it does not.
  int openError = 0;    // opening it for reading: EACCES, a file this user may not read
  int removeError = 0;  // deleting it: EPERM, another user's in a sticky directory
  // A scratch file's writer holds its lock: an output of this file system
  // writing it, or another run that a test stands for.
  bool writerLocked = false;
  int lockError = 0;  // taking its lock: ENOLCK, a filesystem that gives none
};

// The calls that can be failed by their count (see MemoryFaults::failNth).
// sync counts the flushes of a file and of its name alike, in that order.
enum class MemoryCall { openForReading, read, openDirectory, create, removeEntry, write, close, publish, sync };

// Each fault is the error number that the call fails with; 0: it does not.
// These hold for every entry; an entry's own are in MemoryEntry.
struct MemoryFaults {
  int failOpenForReading = 0;  // EACCES, EMFILE, ...
  // Reads deliver nothing from this offset on, with readError: 0 as if the
  // file had shrunk, EIO as a failing disk.
  std::uint64_t readableUpTo = UINT64_MAX;
  int readError = 0;
  // The output's directory cannot be opened.
  int failOpenDirectory = 0;   // EACCES, EMFILE, ...
  int failCreate = 0;          // EACCES, EMFILE, ENOSPC, EDQUOT, ...
  // Writes fail, with writeError, once the output would grow beyond this
  // many bytes.
  std::uint64_t writableUpTo = UINT64_MAX;
  int writeError = ENOSPC;
  int failClose = 0;    // EIO, as NFS reports its write-back there
  // The earlier entry at a name cannot be deleted.
  int failRemove = 0;   // EACCES, EPERM, EBUSY, ...
  // A finished output cannot be given its name.
  int failPublish = 0;  // EACCES, EIO, ...
  // A synced output cannot be flushed to the disk.
  int failSync = 0;     // EIO, ENOSPC, as a disk or a server reports it

  // The nth call of that kind from now fails with error, and that one
  // alone, as SQLite's test file system counts its calls down: failNth(
  // MemoryCall::write, 3, EIO) fails the third write. One countdown a kind.
  void failNth(MemoryCall call, unsigned nth, int error) { countdowns[index(call)] = {nth, error}; }
  // Counts one call of that kind: the error it fails with, or 0.
  int due(MemoryCall call) {
    Countdown& c = countdowns[index(call)];
    if (c.left == 0 || --c.left > 0) return 0;
    return c.error;
  }

 private:
  struct Countdown {
    unsigned left = 0;  // 0: none pending
    int error = 0;
  };
  static std::size_t index(MemoryCall call) { return static_cast<std::size_t>(call); }
  std::array<Countdown, static_cast<std::size_t>(MemoryCall::sync) + 1> countdowns{};
};

class MemoryFileSystem final : public FileSystem {
 public:
  // Entries by their full name, as the POSIX system takes it relative to the
  // current directory, which is always there. A name's directories are
  // entries of their own: addFile and the others make those missing.
  std::map<Bytes, MemoryEntry> entries;
  MemoryFaults faults;
  // The time of the system's clock: what the files added and written now
  // are dated. A test moves it on.
  FileTime clock;

  void addFile(BytesView name, BytesView data, unsigned attributes = 0);
  void addDirectory(BytesView name);
  // A FIFO, a device or a socket.
  void addSpecial(BytesView name);
  // A symbolic link to target (a full name, which need not exist).
  void addLink(BytesView name, BytesView target);
  // Null when there is no such regular file (links followed).
  const Bytes* contents(BytesView name) const;
  // What stands at name, a link not followed.
  EntryKind entryKind(BytesView name) const;
  // The scratch files that outputs made and that are still there: none once
  // each output is published or discarded, but where its directory refused
  // the removal.
  const std::set<Bytes>& scratchFiles() const { return scratchFiles_; }

  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  // The file being written is an entry of its own under a scratch name in
  // the output's directory, until it is published or removed.
  Output prepareOutput(BytesView name, const FileIdentity& input) override;
  Output prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) override;
  // A directory is held by its name, links resolved; should another entry
  // take that name meanwhile, the outputs prepared in it fail as those in a
  // directory that has gone do.
  std::unique_ptr<Directory> openDirectory(BytesView name) override;
  std::unique_ptr<Directory> directoriesBelow(const Directory& base, BytesView relative) override;
  std::optional<RegularFile> regularFileAt(const OutputPlace& place) override;
  std::vector<Bytes> scratchNamesBeside(const OutputPlace& place) override;
  LeftScratchAnswer removeLeftScratch(const OutputPlace& place) override;

  // The entry that name leads to, links followed; null for none, with error
  // set as the system would: ENOENT, ENOTDIR or ELOOP.
  const MemoryEntry* resolve(BytesView name, int* error = nullptr) const;
  // The name of the directory that name leads to, every link on the way
  // resolved; nothing, with error set as resolve() sets it (ENOTDIR for an
  // entry that is no directory), when it leads to none.
  std::optional<Bytes> directoryName(BytesView name, int* error = nullptr) const;

 private:
  friend class MemoryOutput;
  void addParents(BytesView name);
  // The full name of place, its directory's links resolved; nothing where
  // that directory is not there.
  std::optional<Bytes> fullName(const OutputPlace& place) const;

  std::set<Bytes> scratchFiles_;
  std::uint64_t scratchCount_ = 0;
};

}  // namespace tamberlo
