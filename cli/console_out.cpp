#include "cli/console_out.h"

#include <algorithm>

#include "platform/terminal_cells.h"

namespace tamberlo {

namespace {
constexpr BytesView lineEnd = "\r\n";

using acting::bell, acting::backspace, acting::tab, acting::lineFeed, acting::carriageReturn;
constexpr int tabWidth = 8;
}  // namespace

OutputMode ConsoleOut::mode() {
  if (mode_ == OutputMode::undecided) {
    std::optional<ConsoleState> state = console_ ? console_->query() : std::nullopt;
    mode_ = OutputMode::console;
    if (!state) {
      mode_ = OutputMode::stream;
    } else if (tooSmallToDraw(*state)) {
      // A window of one column or one row cannot show a position rewritten
      // in place, so it is written to like a file, but it is still a
      // console, which must not act on what a file holds.
      StreamEffect effect = console_->streamEffect();
      if (effect != StreamEffect::drawOnly) mode_ = OutputMode::stream;
      showGlyphs_ = effect == StreamEffect::controlsAct;
    }
  }
  return mode_;
}

// A size of 0 is one that nobody set, not a window too small to draw on.
bool ConsoleOut::tooSmallToDraw(const ConsoleState& state) {
  return state.columns == 1 || state.rows == 1;
}

void ConsoleOut::writeText(BytesView text) {
  if (text.empty()) return;
  if (mode() == OutputMode::stream) {
    if (!showGlyphs_) return writeAll(out_, text);
    line_.clear();
    appendShown(text);
    return writeAll(out_, line_);
  }
  if (!beginDrawing()) return;
  draw(text);
  console_->finish();
}

void ConsoleOut::writeLine(BytesView text) {
  if (mode() == OutputMode::stream) {
    // One hand-over for text and line end, so that a line reaches a pipe whole.
    line_.clear();
    if (showGlyphs_) appendShown(text);
    else line_.assign(text);
    line_.append(lineEnd);
    return writeAll(out_, line_);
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

// The stream for a console too small to draw on: the five acting bytes as
// they are, every other byte as the glyph that drawing would show for it.
void ConsoleOut::appendShown(BytesView text) {
  for (std::size_t i = 0; i < text.size();) {
    if (actsOnConsole(text[i])) {
      line_.push_back(text[i]);
      ++i;
    } else {
      Cell cell = console_->cellAt(text.substr(i));
      line_.append(cell.glyph, cell.glyphLength);
      i += std::max<std::size_t>(cell.length, 1);
    }
  }
}

// The window may have been resized since the last call, and a platform that
// can read the cursor's column knows better than the count kept here. A
// window of unknown size is as wide as terminal programs take one to be.
bool ConsoleOut::beginDrawing() {
  std::optional<ConsoleState> state = console_->query();
  if (!state) return false;
  columns_ = state->columns > 0 ? state->columns : assumedColumns;
  if (state->cursorColumn > 0) column_ = state->cursorColumn;
  column_ = std::clamp(column_, 1, columns_);
  return true;
}

void ConsoleOut::draw(BytesView text) {
  const Cell blank = console_->cellAt(" ");
  for (std::size_t i = 0; i < text.size();) {
    switch (text[i]) {
      case bell:
        // The cells before it show before the tone.
        endGathering();
        console_->beep();
        ++i;
        break;
      case backspace:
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
      case lineFeed:
        endGathering();
        nextRow();
        ++i;
        break;
      case carriageReturn:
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
