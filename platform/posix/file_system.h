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
  // The directory of the last output made beside its input, kept for the
  // next in the same one: the files of a batch come a directory at a time.
  struct BesideDirectory {
    Bytes path;  // the name's part up to its last '/'; empty: the working directory
    std::shared_ptr<const int> fd;  // closed when the last output made in it is dropped
    bool identityKnown = false;
    std::uint64_t device = 0, inode = 0;
    bool closeReportsNothing = false;
    ListedNames names;
    bool unlisted = false;  // it could not be listed
  };
  // again: the directory held for the output before is the one.
  std::optional<SystemError> holdBesideDirectory(BytesView path, bool& again);
  bool listedAsAbsent(BytesView leaf);
  BesideDirectory beside_;
};

}  // namespace tamberlo
