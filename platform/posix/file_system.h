#pragma once

#include "platform/files.h"

namespace tamberlo {

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  // In platform/posix/output_file.cpp, with the output it opens.
  std::unique_ptr<OutputDirectory> openOutputDirectory(BytesView name) override;
};

}  // namespace tamberlo
