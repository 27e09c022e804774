#pragma once

#include "platform/files.h"

namespace tamberlo {

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  Output prepareOutput(BytesView name, const FileIdentity& input) override;
};

// Makes Ctrl-C, Ctrl-Break and a closed console window remove the scratch
// file of an output still being written before the process ends as usual.
void removeScratchFileOnConsoleEvents();

}  // namespace tamberlo
