/*
 * Finds, opens and prepares files by path, refusing any name that holds a zero byte.
 */
#pragma once

#include "platform/files.h"

namespace tamberlo {

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  // Fails for a console, pipe or device.
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  Output prepareOutput(BytesView name, const FileIdentity& input) override;
};

}  // namespace tamberlo
