#pragma once

// Every file access of the tool goes through FileSystem, so that the chunk
// walk and the data extraction stay plain C++ and tests can serve files from
// memory and fail any single call on purpose.
//
// A FileSystem and what it hands out are used by one thread at a time;
// several threads may each use their own at once, as nothing is shared
// between them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/input_file.h"
#include "platform/output.h"
#include "platform/system_error.h"

namespace tamberlo {

// The attribute bits that a directory search reports for an entry.
namespace attribute {
inline constexpr unsigned readOnly = 1;
inline constexpr unsigned hidden = 2;
inline constexpr unsigned system = 4;
inline constexpr unsigned directory = 16;
inline constexpr unsigned archive = 32;
}  // namespace attribute

// One directory search by pattern; it stands on a matching entry from the
// moment it is handed out until next() reports that the entries ran out.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual unsigned attributes() const = 0;
  virtual bool next() = 0;
};

// A directory held open (on POSIX, by its descriptor), so that what is made
// in it is made there, whatever its name comes to lead to meanwhile. Any
// FileSystem of the backend that handed it out takes it, from any thread,
// and it may outlive that FileSystem.
class Directory {
 public:
  virtual ~Directory() = default;
};

// Where an output goes: name, one part, in directory when one is held;
// with none, name is a path, its directory reached as the path leads.
struct OutputPlace {
  const Directory* directory = nullptr;
  BytesView name;
};

// A regular file as it stands at a name, a symbolic link not followed.
struct RegularFile {
  std::uint64_t size = 0;
  FileTime modified;
  FileIdentity identity;
};

// What became of a scratch file found beside an output, left there by a run
// other than this one.
enum class LeftScratch {
  removed,   // nothing held its lock: its writer had gone, and so has it now
  gone,      // it was no longer there
  live,      // its writer holds its lock: a run still writing it
  unproven,  // whether its writer is gone could not be told, or it could
             // not be removed: left alone
};

struct LeftScratchAnswer {
  LeftScratch what = LeftScratch::unproven;
  SystemError why;  // for unproven: the call that failed, where one did
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Starts a search that takes name as a pattern: * and ? are wildcards in
  // its last part, and neither stands for a /; the directory is taken as
  // named. Null when nothing matches.
  virtual std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) = 0;

  // Null when the name cannot be opened as a regular file for reading;
  // lastError() then says why.
  virtual std::unique_ptr<InputFile> openForReading(BytesView name) = 0;

  // The output for name, copied from the input of that identity (see
  // Output). It has failed already when name's directory cannot be opened,
  // or could hold no entry of name's last part, so that no copy is made for
  // nothing.
  virtual Output prepareOutput(BytesView name, const FileIdentity& input) = 0;
  // The same for leaf, one part, in directory.
  virtual Output prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) = 0;

  // The directory name, symbolic links followed as its path leads. Null
  // when it cannot be opened; lastError() then says why.
  virtual std::unique_ptr<Directory> openDirectory(BytesView name) = 0;
  // Makes each directory of relative (parts separated by '/') below base
  // that is not there yet, one level at a time, and holds the last. Each
  // level is entered from the one above it and never through a symbolic
  // link, which is refused (ENOTDIR) as a file there is: nothing below base
  // can lead out of it. Null when a level cannot be made or entered;
  // lastError() then says why.
  virtual std::unique_ptr<Directory> directoriesBelow(const Directory& base, BytesView relative) = 0;

  // The regular file that stands at place; nothing for none, and for
  // anything else: a directory, a FIFO, a symbolic link (not followed).
  virtual std::optional<RegularFile> regularFileAt(const OutputPlace& place) = 0;

  // The scratch files (scratch_name.h) in the directory where place's
  // output goes, by their last parts: one look at every entry, for a run to
  // learn once for each directory what earlier runs left there. None where
  // the directory cannot be read, or where the backend leaves none behind.
  virtual std::vector<Bytes> scratchNamesBeside(const OutputPlace& /*place*/) { return {}; }
  // The scratch file at place (a name scratchNamesBeside found), removed if
  // its writer is provably gone. A writer holds a lock on its scratch file
  // from its making until it is renamed or removed, and the lock goes with
  // the writer's process however that ends, SIGKILL or a lost node
  // included; so a file whose lock can be had is no run's, and one whose
  // lock cannot is left alone. Never removes what a live run writes.
  virtual LeftScratchAnswer removeLeftScratch(const OutputPlace& /*place*/) { return {}; }

  // Why the last findFirst, openForReading, openDirectory or
  // directoriesBelow that failed did.
  SystemError lastError() const { return error_; }

  // The outputs prepared from now on are synced (see Output): each flushed
  // to the disk before it takes its name, and the name after, so that a
  // crash of the system leaves them whole or absent too.
  void syncOutputs(bool synced) { syncOutputs_ = synced; }

  // For a batch, whose jobs make one output after another in a directory,
  // what is the same for the directory is learned once for it, where the
  // backend can: the directory of the outputs beside their inputs is held
  // from one to the next while their path leads to it; what its file
  // system's close can report; and what stands at an output's name may be
  // taken from a reading of the directory made up to a second before, in
  // place of a look at each name (on some file systems, tmpfs among them, a
  // look at a name that does not exist takes the directory's lock, as every
  // link of the other jobs does). An entry made since is met when the
  // output is named, and is replaced or refused then as it would have been
  // at the start. The inputs are read as they were opened, non-blocking,
  // until a read finds that it matters.
  void forManyOutputs(bool many) { manyOutputs_ = many; }

 protected:
  bool syncsOutputs() const { return syncOutputs_; }
  bool manyOutputs() const { return manyOutputs_; }

  // Keeps why a call failed, for lastError(); the answer to give for it.
  template <typename Answer>
  Answer failing(SystemError why, Answer answer) {
    error_ = why;
    return answer;
  }

 private:
  SystemError error_;
  bool syncOutputs_ = false;
  bool manyOutputs_ = false;
};

}  // namespace tamberlo
