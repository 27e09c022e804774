#pragma once

// The console of a file's run when a batch runs it: nothing is shown, the
// last line is kept, so that the refusal can be told from it, and the read
// position that the copy shows is handed on for the progress line. What it
// keeps is bounded whatever the file holds (a file of empty chunks writes a
// line for each).

#include <atomic>
#include <cstdint>

#include "platform/standard_output.h"

namespace tamberlo::batch {

class CapturedLines final : public StandardOutput {
 public:
  // copied, when given, follows the data bytes copied so far, as the read
  // positions that the copy shows tell them.
  explicit CapturedLines(std::atomic<std::uint32_t>* copied = nullptr) : copied_(copied) {}

  std::size_t write(const char* data, std::size_t count) override;
  SystemError lastError() const override { return {}; }  // never fails

  // The line written last, without its line end; its last bytes only, when
  // it is longer than any line the classes are told by.
  BytesView lastLine() const { return current_.empty() ? BytesView(last_) : BytesView(current_); }

  static constexpr std::size_t kept = 256;

 private:
  void append(BytesView bytes);

  std::atomic<std::uint32_t>* copied_;
  std::uint64_t firstPosition_ = 0;
  Bytes current_;
  Bytes last_;
};

}  // namespace tamberlo::batch
