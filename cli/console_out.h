#pragma once

// The only way the tool shows anything: every message of the run passes
// through writeText, writeLine and moveToColumnOne.

#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/standard_output.h"

namespace tamberlo {

enum class OutputMode { undecided, console, stream };

class ConsoleOut {
 public:
  // Output that is never an interactive console.
  explicit ConsoleOut(StandardOutput& out) : out_(out) {}
  // Output that is drawn on the console when standard output is one.
  ConsoleOut(StandardOutput& out, Console& console) : out_(out), console_(&console) {}
  ConsoleOut(const ConsoleOut&) = delete;
  ConsoleOut& operator=(const ConsoleOut&) = delete;

  // Writes the bytes with no line end; an empty text writes nothing at all.
  void writeText(BytesView text);
  // Writes the bytes, then CR LF.
  void writeLine(BytesView text);
  // On a console, puts the cursor in column 1 of its row; otherwise nothing.
  void moveToColumnOne();

  OutputMode mode();

  // The most cells drawn with one call of the console.
  static constexpr int runLimit = 256;
  // The width of a console whose size is not known.
  static constexpr int assumedColumns = 80;

 private:
  static bool tooSmallToDraw(const ConsoleState& state);
  void appendShown(BytesView text);
  bool beginDrawing();
  void draw(BytesView text);
  void put(const Cell& cell);
  void settleRow();
  void endGathering();
  void closeRun();
  void nextRow();

  StandardOutput& out_;
  Console* console_ = nullptr;
  OutputMode mode_ = OutputMode::undecided;
  // Stream mode on a console that acts on control bytes and escape
  // sequences: each byte that is not shown as itself goes as its glyph.
  bool showGlyphs_ = false;
  Bytes line_;  // kept so that a line costs no allocation once it has grown

  // Console mode. The tool's first output is an empty line, so the column
  // counted from there on is the cursor's own.
  // Beyond the last column (by one) only while a cell there may still be
  // followed by a mark of its own within the same write.
  int column_ = 1;
  int columns_ = 0;
  Bytes run_;  // glyphs gathered for one draw
  int runColumns_ = 0;  // 0 for a run of marks alone
};

}  // namespace tamberlo
