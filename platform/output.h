#pragma once

// The stripped file, written whole or not at all: until it is complete it
// has no name, or a scratch name of its own beside the output name, so the
// output name never leads to a part of the data. A FileSystem prepares one
// for an output name and the input it copies; the steps run in this order
// and no other:
//
//              FileSystem::prepareOutput(name, input)
//                               |
//                               |     the name's directory cannot be
//                               +-------- had, or cannot hold the name ---+
//                               v                                         |
//   entryKind(),  ------- [prepared]                                      |
//   leadsToInput()              |                                         |
//                            start()   makes the scratch file; then,      |
//                               |      if asked, deletes the file or      |
//                               |      link at the name                   |
//                               v                                         v
//   write(),      -------- [writing] ------ a step fails ------------> [failed]
//   copy()                      |                                         ^
//                           finish()   closes; then names the file, in    |
//                               |      place of whatever file or link     |
//                               |      stands at the name by now, unless  |
//                               |      it is a directory or the input ----+
//                               |      (synced: the file flushed to the   |
//                               |      disk before the close, the name    |
//                               |      after the naming, or taken back) --+
//                               v
//                         [published]
//
//   any state  --- moved from (Output(Output&&), operator=) ---> [moved]
//                  its steps go with the move; nothing is left to call
//
// Dropped in any state but published, the scratch file goes with it, and so,
// where the system allows, does one whose run a signal ends: the Output
// discards it, once, when it fails or is dropped; no backend does. A failed
// output refuses every step quietly, its failure told by lastError(). A call
// out of turn (a write before start() or after finish(), a second start(),
// any step of an output moved from) is the caller's bug: a debug build stops
// at once, naming the call and the state on standard error; a release build
// (NDEBUG) refuses it: it returns false (copy(): writeFailed, entryKind():
// none) and changes neither the state nor lastError().
//
// The order is kept here, once; a backend implements each step as an
// OutputSteps, which is never called out of this order.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/input_file.h"
#include "platform/system_error.h"

namespace tamberlo {

// What an entry is in itself, a symbolic link not followed.
enum class EntryKind { none, directory, other };

enum class CopyResult { copied, shortRead, writeFailed };

// One step each, as the Output calls them. A step that fails sets error to
// the system call that failed and its error number.
class OutputSteps {
 public:
  virtual ~OutputSteps() = default;

  // What stands at the output name now.
  virtual EntryKind entryKind() = 0;
  // True when the output name leads, through links or not, to the file.
  virtual bool leadsTo(const FileIdentity& file) = 0;
  // Creates the scratch file, with the permissions a plain create would give
  // it, and with every descriptor its writing, its close and its naming
  // will need; whatever stands at the name is left alone.
  virtual bool create() = 0;
  // Deletes the file or link at the output name; never a directory. True
  // also when the entry has gone meanwhile.
  virtual bool removeEntry() = 0;
  // Appends all count bytes.
  virtual bool write(const char* data, std::size_t count) = 0;
  // Appends count bytes of from, read from offset. block is room of at least
  // count bytes for a system that cannot copy without it. The default reads
  // into block and writes it.
  virtual CopyResult copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block);
  // Flushes the file's bytes to the disk (fsync), before the close, so that
  // a crash of the system cannot leave the name on fewer bytes.
  virtual bool sync() = 0;
  // Writes out whatever is still pending and closes; true when every byte
  // written is in the file.
  virtual bool close() = 0;
  // Gives the closed file the output name only where nothing stands at it
  // by now, in one step that never replaces (a link): taken when something
  // does, or when the backend has no such step, and then publish() is
  // called. The default has none.
  enum class Named { published, taken, failed };
  virtual Named publishWhereFree() { return Named::taken; }
  // Gives the closed file the output name at once, in place of a file or a
  // link that may stand there by now, never of a directory.
  virtual bool publish() = 0;
  // Flushes the name just given to the disk (the directory's fsync), so
  // that it survives a crash; when it cannot, takes the name back from the
  // file, leaving no output.
  virtual bool syncName() = 0;
  // Removes the scratch file, if one is left. Called once, by the Output
  // alone, once the output has failed or is dropped unpublished; a
  // backend's destructor releases what it holds but leaves the name alone.
  virtual void discard() = 0;
  // The error the system gives where a directory stands at the name a file
  // is to take: EISDIR, as renameat gives it, unless the backend says other.
  virtual int directoryAtTheNameError() const { return EISDIR; }

  SystemError error;

 protected:
  bool fail(const char* call, int code) {
    error = {call, code};
    return false;
  }
};

class Output {
 public:
  enum class State { prepared, writing, published, failed, moved };

  // synced: finish() flushes the file and then its name to the disk.
  Output(std::unique_ptr<OutputSteps> steps, FileIdentity input, bool synced = false);
  // An output that failed before it was prepared, and why.
  explicit Output(SystemError why);
  ~Output();
  // Takes other's steps and state, and leaves other moved.
  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  State state() const { return state_; }
  // The failure that made the output fail; nothing before it has.
  SystemError lastError() const { return error_; }

  // Prepared only: what stands at the output name now, and whether it leads
  // to the input (none and false in any other state).
  EntryKind entryKind();
  bool leadsToInput();
  // Why a directory at the output name cannot be replaced, for a caller that
  // refuses it before any call: no call, and the system's error for it.
  SystemError directoryAtTheName() const;

  // Prepared to writing: creates the scratch file, then, when removeEarlier
  // is true, deletes the file or link at the output name; a directory is
  // never deleted, and the output then fails.
  bool start(bool removeEarlier);
  // Writing: appends all count bytes.
  bool write(const char* data, std::size_t count);
  // Writing: appends count bytes of from, read from offset (see
  // OutputSteps::copy). shortRead: from gave fewer, and lastError() is from's.
  CopyResult copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block);
  // Writing to published: closes, then gives the file the output name,
  // unless the name has come to lead to the input meanwhile; true when every
  // byte written is in the file under the output name. Synced, the file is
  // flushed to the disk before its close and the name after it is given, and
  // a flush that fails fails the output.
  bool finish();

 private:
  // Whether the step call may be taken in the state it needs.
  bool inTurn(State needed, const char* call) const;
  void drop();
  bool failed();
  bool failedWith(SystemError why);

  std::unique_ptr<OutputSteps> steps_;
  FileIdentity input_;
  bool synced_ = false;
  State state_;
  SystemError error_;
};

// The state's own name, as a report of a call out of turn gives it.
const char* stateName(Output::State state);

}  // namespace tamberlo
