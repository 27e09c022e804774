#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/input_file.h"
#include "platform/windows/runtime.h"

namespace tamberlo {

// The input as the Windows file system opens it: a buffered stream of the
// C runtime, read mostly front to back.
class WindowsInputFile final : public InputFile {
 public:
  // Takes over file, which it closes.
  WindowsInputFile(std::FILE* file, std::uint64_t length)
      : file_(file),
        length_(length),
        identity_(identityOf(handleOf(file))),
        modified_(modifiedOf(handleOf(file))) {}
  ~WindowsInputFile() override { std::fclose(file_); }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  std::uint64_t length() const override { return length_; }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override;

  FileIdentity identity() const override { return identity_; }
  FileTime modified() const override { return modified_; }

 private:
  std::FILE* file_;
  std::uint64_t length_;
  FileIdentity identity_;
  FileTime modified_;
  std::uint64_t position_ = 0;
  bool positioned_ = true;
};

}  // namespace tamberlo
