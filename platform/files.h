#pragma once

// Every file access of the tool goes through FileSystem, so that the chunk
// walk and the data extraction stay plain C++ and tests can serve files from
// memory and fail any single call on purpose.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/bytes.h"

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

// A file opened for reading raw bytes.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual std::uint64_t length() const = 0;
  // Reads up to count bytes from offset and returns how many it got: fewer
  // only at the end of the file or when reading fails.
  virtual std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) = 0;
};

enum class CopyResult { copied, shortRead, writeFailed };

// A new file for writing raw bytes, made for a name that it takes only once
// it is complete: until publish() it has no name, or a scratch name of its own
// in that name's directory, so the name never leads to a part of the data.
// One that is dropped unpublished is removed, and so, where the system
// allows, is one whose run a signal ends. A call out of turn (a write after
// the close, a publish before it or a second one) is refused.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends all count bytes, or returns false.
  virtual bool write(const char* data, std::size_t count) = 0;
  // Appends count bytes of source, read from offset. block is scratch room of
  // at least count bytes for systems that cannot copy without it. The source
  // is always a file of the same FileSystem.
  virtual CopyResult copyFrom(InputFile& source, std::uint64_t offset, std::size_t count,
                              char* block) {
    std::size_t got = source.readAt(offset, block, count);
    if (got < count) return CopyResult::shortRead;
    return write(block, count) ? CopyResult::copied : CopyResult::writeFailed;
  }
  // Writes out whatever is still pending and closes; true when every byte
  // written is in the file. A second close gives the first one's answer.
  virtual bool close() = 0;
  // Gives the closed file its name at once, in place of a file or a link that
  // may stand there by now, never of a directory; false when that cannot be
  // done, and the file is then removed once it is dropped.
  virtual bool publish() = 0;
};

// What an entry is in itself, a symbolic link not followed.
enum class EntryKind { none, directory, other };

// The directory that is to hold an output name, opened once when the
// extraction begins: every later step on that name is taken relative to it,
// so a directory moved or swapped meanwhile cannot split one step from the
// next.
class OutputDirectory {
 public:
  virtual ~OutputDirectory() = default;

  // What stands at the output name now.
  virtual EntryKind entryKind() = 0;

  // True when the output name leads, through links or not, to the very
  // file source.
  virtual bool leadsTo(const InputFile& source) = 0;

  // Creates the file that is to become the output name (see OutputFile),
  // with the permissions a plain create would give it, and with every
  // descriptor its writing, its close and its naming will need; whatever
  // stands at the name is left alone. Null on failure. The file is used,
  // and dropped, while this directory object exists: it works in the
  // directory that this object holds open.
  virtual std::unique_ptr<OutputFile> createFile() = 0;

  // Deletes the file or link at the output name; never a directory. True
  // also when the entry has gone meanwhile.
  virtual bool removeEntry() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Starts a search that takes name as a pattern (* and ? are wildcards);
  // null when nothing matches.
  virtual std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) = 0;

  // Null when the name cannot be opened as a regular file for reading.
  virtual std::unique_ptr<InputFile> openForReading(BytesView name) = 0;

  // The directory that name lies in, for the output of that name. Null
  // when it cannot be opened, or when it could hold no entry of name's last
  // part, so that no copy is made for nothing.
  virtual std::unique_ptr<OutputDirectory> openOutputDirectory(BytesView name) = 0;
};

}  // namespace tamberlo
