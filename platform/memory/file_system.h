#pragma once

// A FileSystem held in memory, for tests and the fuzzer. Each operation can
// be made to fail on purpose, at exactly the call where a real system could
// fail.

#include <cstdint>
#include <map>
#include <memory>

#include "platform/files.h"

namespace tamberlo {

struct MemoryEntry {
  EntryKind kind = EntryKind::other;
  unsigned attributes = 0;   // as a directory search reports them
  bool regular = true;       // false: a FIFO, a device, a dangling link
  std::shared_ptr<Bytes> data = std::make_shared<Bytes>();
};

struct MemoryFaults {
  bool failOpenForReading = false;
  // Reads deliver nothing from this offset on, as if the file had shrunk.
  std::uint64_t readableUpTo = UINT64_MAX;
  // The output's directory cannot be opened.
  bool failOpenDirectory = false;
  bool failCreate = false;
  // Writes fail once the output would grow beyond this many bytes.
  std::uint64_t writableUpTo = UINT64_MAX;
  bool failClose = false;
  // The earlier entry at a name cannot be deleted.
  bool failRemove = false;
  // A finished output cannot be given its name.
  bool failPublish = false;
};

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr BytesView scratchPrefix = ".scratch.";

  std::map<Bytes, MemoryEntry> entries;
  MemoryFaults faults;

  void addFile(BytesView name, BytesView data, unsigned attributes = 0);
  void addDirectory(BytesView name);
  // Null when there is no such regular file.
  const Bytes* contents(BytesView name) const;

  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  // The file being written is seen as an entry of its own, the name with
  // scratchPrefix in front, until it is published or removed. Like the
  // real ones, it refuses a write after the close and a publish before it.
  std::unique_ptr<OutputDirectory> openOutputDirectory(BytesView name) override;
  EntryKind entryKind(BytesView name) const;
};

}  // namespace tamberlo
