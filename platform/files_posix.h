#pragma once

#include "platform/files.h"

namespace tamberlo {

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> findFirst(BytesView pattern) override;
  std::unique_ptr<InputFile> openForReading(BytesView name) override;
  EntryKind entryKind(BytesView name) override;
  bool isSameFile(BytesView name, const InputFile& source) override;
  std::unique_ptr<OutputFile> createFor(BytesView name) override;
  bool removeFile(BytesView name) override;
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file of an
// output still being written before they end the process as usual. Those
// that are ignored at start-up stay ignored.
void removeTemporaryFilesOnEndingSignals();

}  // namespace tamberlo
