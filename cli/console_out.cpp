#include "cli/console_out.h"

#include <algorithm>

namespace tamberlo {

namespace {
constexpr BytesView lineEnd = "\r\n";

constexpr char bel = 7, bs = 8, tab = 9, lf = 10, cr = 13;
constexpr int tabWidth = 8;
}  // namespace

OutputMode ConsoleOut::mode() {
  if (mode_ == OutputMode::undecided) {
    // A console of one column or one row cannot show a position rewritten in
    // place, so it is written to like a file.
    std::optional<ConsoleState> state = console_ ? console_->query() : std::nullopt;
    mode_ = state && state->columns > 1 && state->rows > 1 ? OutputMode::console : OutputMode::stream;
  }
  return mode_;
}

void ConsoleOut::writeText(BytesView text) {
  if (text.empty()) return;
  if (mode() == OutputMode::stream) return handOverAll(out_, text);
  if (!beginDrawing()) return;
  draw(text);
  console_->finish();
}

void ConsoleOut::writeLine(BytesView text) {
  if (mode() == OutputMode::stream) {
    // One hand-over for text and line end, so that a line reaches a pipe whole.
    line_.assign(text);
    line_.append(lineEnd);
    return handOverAll(out_, line_);
  }
  if (!beginDrawing()) return;
  draw(text);
  // CR then LF ends in column 1 of the next row either way.
  nextRow();
  console_->finish();
}

void ConsoleOut::moveToColumnOne() {
  if (mode() == OutputMode::stream || !beginDrawing()) return;
  console_->moveToColumnOne();
  column_ = 1;
  console_->finish();
}

// The window may have been resized since the last call, and a platform that
// can read the cursor's column knows better than the count kept here.
bool ConsoleOut::beginDrawing() {
  std::optional<ConsoleState> state = console_->query();
  if (!state) return false;
  columns_ = std::max(state->columns, 1);
  if (state->cursorColumn > 0) column_ = state->cursorColumn;
  column_ = std::clamp(column_, 1, columns_);
  return true;
}

void ConsoleOut::draw(BytesView text) {
  const Cell blank = console_->cellAt(" ");
  for (std::size_t i = 0; i < text.size();) {
    switch (text[i]) {
      case bel:
        // The cells before it show before the tone.
        endGathering();
        console_->beep();
        ++i;
        break;
      case bs:
        endGathering();
        if (column_ > 1) {
          console_->moveLeft();
          --column_;
        }
        ++i;
        break;
      case tab:
        // The number of spaces is settled where the TAB starts; they wrap
        // like any other cells.
        settleRow();
        for (int n = tabWidth - (column_ - 1) % tabWidth; n > 0; --n) put(blank);
        ++i;
        break;
      case lf:
        endGathering();
        nextRow();
        ++i;
        break;
      case cr:
        endGathering();
        console_->moveToColumnOne();
        column_ = 1;
        ++i;
        break;
      default: {
        Cell cell = console_->cellAt(text.substr(i));
        if (cell.width > 0) settleRow();
        // A wide character never straddles two rows: a blank fills the last
        // column and the character begins the next row.
        if (cell.width > columns_ - column_ + 1 && column_ > 1) put(blank);
        put(cell);
        i += std::max<std::size_t>(cell.length, 1);
      }
    }
  }
  endGathering();
}

// A cell of width 0, a combining mark, joins the run of the cell before it
// without moving the column, even when that cell took the run's last place.
void ConsoleOut::put(const Cell& cell) {
  if (cell.width > 0) settleRow();
  if (runColumns_ + cell.width > runLimit) closeRun();
  run_.append(cell.glyph, cell.glyphLength);
  runColumns_ += cell.width;
  column_ += cell.width;
}

// Once a cell is in the last column, the cursor stands at column 1 of the
// next row: the move is made here rather than left to the console, which
// would defer it or not make it at all. It waits only until it is clear that
// no mark follows which belongs to that last cell: up to the next cell that
// takes a column, the next acting byte or the end of the write.
void ConsoleOut::settleRow() {
  if (column_ <= columns_) return;
  closeRun();
  nextRow();
}

// An acting byte and the end of a write close the run gathered so far, and
// any row change still owed after the last column comes first.
void ConsoleOut::endGathering() {
  settleRow();
  closeRun();
}

void ConsoleOut::closeRun() {
  if (run_.empty()) return;
  console_->draw(run_, runColumns_);
  run_.clear();
  runColumns_ = 0;
}

void ConsoleOut::nextRow() {
  console_->moveToNextRow();
  column_ = 1;
}

}  // namespace tamberlo
