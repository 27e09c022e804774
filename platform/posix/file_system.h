#pragma once

#include "platform/files.h"
#include "platform/posix/listed_names.h"

struct stat;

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
    // The file of the name now worked on was found in it: its output goes
    // there without a look at the path.
    bool confirmed = false;
  };
  // What the last existence test found, by its path.
  struct Tested {
    Bytes name;
    FileIdentity identity;
  };
  // How a directory held for a path is taken again: as it is, after a look
  // that the path still leads to it, or not at all (opened anew).
  enum class Hold { asHeld, lookedAt, anew };
  std::optional<SystemError> holdBesideDirectory(BytesView path, Hold hold);
  // The file of name opened in the directory held for it (see
  // holdBesideDirectory), with what fstat tells of it; notOpenedBeside
  // where it is to be opened by its path.
  static constexpr int notOpenedBeside = -2;
  int openBeside(BytesView name, int flags, struct stat& info);
  // Whether the directory of name is the one held, and found to hold the
  // file the name was tested for.
  bool besideHeldFor(BytesView name) const;
  bool listedAsAbsent(BytesView leaf);
  // The held directory's device and inode, learned once.
  bool knowBesideIdentity();
  BesideDirectory beside_;
  Tested tested_;
};

}  // namespace tamberlo
