/*
 * Serves file access on Windows through the C runtime and Win32 calls.
 */
#pragma once

#include "platform/files.h"

namespace tamberlo {

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  EntryKind entryKind(BytesView name) override;
  // source must come from this class's openForReading, as it is downcast unchecked.
  bool isSameFile(BytesView name, const InputFile& source) override;
  std::unique_ptr<OutputFile> create(BytesView name) override;
  // True also when nothing stands at name.
  bool removeFile(BytesView name) override;
};

}  // namespace tamberlo
