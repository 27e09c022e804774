#pragma once

#include "platform/files.h"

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
};

}  // namespace tamberlo
