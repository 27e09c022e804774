#include "cli/console_out.h"

namespace tamberlo {

namespace {
constexpr BytesView lineEnd = "\r\n";
}

OutputMode ConsoleOut::mode() {
  if (mode_ == OutputMode::undecided) {
    // A console of one column or one row cannot show a position rewritten in
    // place, so it is written to like a file.
    std::optional<ConsoleSize> size = out_.consoleSize();
    mode_ = size && size->columns > 1 && size->rows > 1 ? OutputMode::console : OutputMode::stream;
  }
  return mode_;
}

void ConsoleOut::writeText(BytesView text) {
  if (text.empty()) return;
  mode();
  handOver(text);
}

void ConsoleOut::writeLine(BytesView text) {
  mode();
  // One hand-over for text and line end, so that a line reaches a pipe whole.
  line_.assign(text);
  line_.append(lineEnd);
  handOver(line_);
}

void ConsoleOut::moveToColumnOne() {
  if (mode() == OutputMode::console) handOver("\r");
}

void ConsoleOut::handOver(BytesView bytes) {
  // A failed hand-over drops the rest of this call and nothing more: the run
  // goes on whether or not anyone reads its output.
  while (!bytes.empty()) {
    std::size_t taken = out_.write(bytes.data(), bytes.size());
    if (taken == 0) return;
    bytes.remove_prefix(taken);
  }
}

}  // namespace tamberlo
