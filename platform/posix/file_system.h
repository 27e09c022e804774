#pragma once

#include "platform/files.h"
#include "platform/posix/listed_names.h"

namespace tamberlo {

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  Output prepareOutput(BytesView name, const FileIdentity& input) override;
  Output prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) override;
  std::unique_ptr<Directory> openDirectory(BytesView name) override;
  std::unique_ptr<Directory> directoriesBelow(const Directory& base, BytesView relative) override;
  std::optional<RegularFile> regularFileAt(const OutputPlace& place) override;
  std::vector<Bytes> scratchNamesBeside(const OutputPlace& place) override;
  LeftScratchAnswer removeLeftScratch(const OutputPlace& place) override;

 private:
  // For many outputs: the directory of the last name met, held for the
  // next in the same one, as the files of a batch come a directory at a
  // time. The name's file is looked for and opened in it, and its output
  // made beside it there.
  struct BesideDirectory {
    Bytes path;  // the name's part up to its last '/'; empty: the working directory
    std::shared_ptr<const int> fd;  // closed when the last output made in it is dropped
    bool identityKnown = false;
    std::uint64_t device = 0, inode = 0;
    bool closeReportsNothing = false;
    ListedNames names;
    bool unlisted = false;  // it could not be listed
    std::size_t outputs = 0;  // prepared in it so far
    // The existence test of the name now worked on found it where its path
    // leads: the open and the output that follow take it without a look.
    bool lookedAt = false;
  };
  // The held directory for a name whose part up to its last '/' is path,
  // opened anew unless the one held is still where path leads; a look at
  // the path is left out after the existence test's (look false).
  std::optional<SystemError> holdBesideDirectory(BytesView path, bool look);
  // The held directory's descriptor for name, with the name's last part in
  // leaf; -1 where none can be held, the name then being taken by its path.
  int heldDirectoryOf(BytesView name, Bytes& leaf, bool look);
  bool listedAsAbsent(BytesView leaf);
  // The held directory's device and inode, learned once.
  bool knowBesideIdentity();
  BesideDirectory beside_;
};

}  // namespace tamberlo
