#pragma once

// The only way the tool shows anything: every message of the run passes
// through writeText, writeLine and moveToColumnOne.

#include "platform/bytes.h"
#include "platform/standard_output.h"

namespace tamberlo {

enum class OutputMode { undecided, console, stream };

class ConsoleOut {
 public:
  explicit ConsoleOut(StandardOutput& out) : out_(out) {}
  ConsoleOut(const ConsoleOut&) = delete;
  ConsoleOut& operator=(const ConsoleOut&) = delete;

  // Writes the bytes with no line end; an empty text writes nothing at all.
  void writeText(BytesView text);
  // Writes the bytes, then CR LF.
  void writeLine(BytesView text);
  // On a console, puts the cursor in column 1 of its row; otherwise nothing.
  void moveToColumnOne();

  OutputMode mode();

 private:
  void handOver(BytesView bytes);

  StandardOutput& out_;
  OutputMode mode_ = OutputMode::undecided;
  Bytes line_;  // kept so that a line costs no allocation once it has grown
};

}  // namespace tamberlo
