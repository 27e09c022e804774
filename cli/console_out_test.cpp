#include "cli/console_out.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/terminal_cells.h"

namespace tamberlo {
namespace {

// Records every hand-over; can take only part of each, or fail some.
class RecordingOutput : public StandardOutput {
 public:
  std::size_t takeAtMost = SIZE_MAX;
  int failCalls = 0;  // the next this many hand-overs fail
  std::vector<std::string> calls;

  std::size_t write(const char* data, std::size_t count) override {
    calls.emplace_back(data, count);
    if (failCalls > 0) {
      --failCalls;
      return 0;
    }
    return std::min(count, takeAtMost);
  }
  SystemError lastError() const override { return {"write", EIO}; }  // of the hand-overs it fails
  std::string written() const {
    std::string all;
    for (const std::string& call : calls) all += call;
    return all;
  }
};

// A console that logs its calls. One byte is one cell, except that W is a
// wide character, M a combining mark of width 0 and the byte 0xC3 takes the
// byte after it into its cell.
class FakeConsole : public Console {
 public:
  std::optional<ConsoleState> state = ConsoleState{80, 24, 0};
  StreamEffect effect = StreamEffect::controlsAct;
  int queries = 0;
  std::vector<std::string> log;

  std::optional<ConsoleState> query() override {
    ++queries;
    log.push_back("query");
    return state;
  }
  StreamEffect streamEffect() const override { return effect; }
  Cell cellAt(BytesView text) const override {
    Cell cell;
    cell.glyph[0] = text[0];
    if (text[0] == 'W') cell.width = 2;
    if (text[0] == 'M') cell.width = 0;
    if (text[0] == '\xC3' && text.size() > 1) cell.length = 2;
    return cell;
  }
  void draw(BytesView glyphs, int columns) override {
    log.push_back("draw " + std::string(glyphs) + "/" + std::to_string(columns));
  }
  void moveLeft() override { log.push_back("left"); }
  void moveToColumnOne() override { log.push_back("cr"); }
  void moveToNextRow() override { log.push_back("next"); }
  void beep() override { log.push_back("beep"); }
  void finish() override { log.push_back("finish"); }
};

using Log = std::vector<std::string>;

TEST(ConsoleOut, StreamModeHandsBytesOverUnchanged) {
  RecordingOutput out;
  FakeConsole notAConsole;
  notAConsole.state = std::nullopt;
  ConsoleOut console(out, notAConsole);
  console.writeText("");
  EXPECT_TRUE(out.calls.empty());
  console.writeLine("");
  console.writeText(BytesView("a\0\r\n\x1b[2J\x07", 9));
  console.moveToColumnOne();
  console.writeLine("end");
  EXPECT_EQ(out.written(), std::string("\r\na\0\r\n\x1b[2J\x07" "end\r\n", 16));
  EXPECT_EQ(out.calls.size(), 3U) << "each call is one hand-over, a line with its line end";
  EXPECT_EQ(console.mode(), OutputMode::stream);
  EXPECT_EQ(notAConsole.log, Log{"query"}) << "a stream is never drawn on";
}

TEST(ConsoleOut, CompletesPartialWrites) {
  RecordingOutput out;
  out.takeAtMost = 3;
  ConsoleOut console(out);
  console.writeLine("0123456789");
  EXPECT_EQ(out.calls.size(), 4U);
  EXPECT_EQ(out.calls.back(), "9\r\n");
}

TEST(ConsoleOut, AFailedWriteDropsOnlyTheRestOfThatCall) {
  RecordingOutput out;
  out.takeAtMost = 2;
  ConsoleOut console(out);
  console.writeText("abcd");  // "ab" taken
  out.failCalls = 1;
  console.writeText("efgh");  // fails at once: dropped
  console.writeText("ij");
  EXPECT_EQ(out.calls, (std::vector<std::string>{"abcd", "cd", "efgh", "ij"}));
}

// A console whose cells are a terminal's.
class FakeTerminal : public FakeConsole {
 public:
  Cell cellAt(BytesView text) const override { return terminalCell(text); }
};

TEST(ConsoleOut, ModeIsSettledOnceByTheFirstOperation) {
  // What a stream must never let act on a console: an OSC title and a CSI
  // sequence, a C1 byte; and what it must let through: BEL, CR, UTF-8.
  const std::string hostile = "a\x1b]2;X\a\x9b" "7m\r\xc3\xa9";
  const std::string asItIs = hostile + "\r\n";
  const std::string asGlyphs = "a\u241b]2;X\a\uFFFD" "7m\r\xc3\xa9\r\n";
  struct Case {
    std::optional<ConsoleState> state;
    OutputMode mode;
    std::string written;  // Stream mode: the bytes of the first line
    StreamEffect effect = StreamEffect::controlsAct;
  } cases[] = {
      {std::nullopt, OutputMode::stream, asItIs},
      {ConsoleState{1, 24}, OutputMode::stream, asGlyphs},
      {ConsoleState{80, 1}, OutputMode::stream, asGlyphs},
      {ConsoleState{1, 0}, OutputMode::stream, asGlyphs},
      // Nobody set the size: no window too small, but one of unknown size.
      {ConsoleState{0, 0}, OutputMode::console, ""},
      {ConsoleState{0, 1}, OutputMode::stream, asGlyphs},
      {ConsoleState{2, 2}, OutputMode::console, ""},
      {ConsoleState{80, 24}, OutputMode::console, ""},
      // A console that acts on the five bytes alone takes them as they are;
      // one that would form sequences of them is drawn on however small.
      {ConsoleState{1, 24}, OutputMode::stream, asItIs, StreamEffect::fiveAct},
      {ConsoleState{1, 24}, OutputMode::console, "", StreamEffect::drawOnly},
      {ConsoleState{80, 24}, OutputMode::console, "", StreamEffect::fiveAct},
  };
  for (const Case& c : cases) {
    RecordingOutput out;
    FakeTerminal fake;
    fake.state = c.state;
    fake.effect = c.effect;
    ConsoleOut console(out, fake);
    console.writeLine(hostile);
    fake.state = c.state && c.state->columns != 80 ? std::optional<ConsoleState>(ConsoleState{80, 24})
                                                   : std::optional<ConsoleState>(ConsoleState{1, 1});
    console.writeLine("y");
    console.moveToColumnOne();
    EXPECT_EQ(console.mode(), c.mode);
    EXPECT_EQ(out.written(), c.written.empty() ? "" : c.written + "y\r\n")
        << (c.state ? std::to_string(c.state->columns) + "x" + std::to_string(c.state->rows) : "none");
  }
}

TEST(ConsoleOut, AWindowOfUnknownSizeIsDrawnEightyColumnsWide) {
  RecordingOutput out;
  FakeConsole fake;
  fake.state = ConsoleState{0, 0, 0};
  ConsoleOut console(out, fake);
  console.writeText(std::string(81, 'x'));
  // Shrunk to one column: every cell on a row of its own, still drawn.
  fake.state = ConsoleState{1, 1, 0};
  console.writeText("ab");
  EXPECT_EQ(fake.log, (Log{"query", "query", "draw " + std::string(80, 'x') + "/80", "next", "draw x/1",
                           "finish", "query", "draw a/1", "next", "draw b/1", "next", "finish"}));
  EXPECT_TRUE(out.calls.empty());
}

struct DrawCase {
  const char* what;
  int columns;
  std::string text;
  bool line;  // writeLine, else writeText
  Log calls;  // between the mode's query and the call's own, and finish
};

TEST(ConsoleOut, DrawsCellsAndActsOnTheFiveBytes) {
  const DrawCase cases[] = {
      {"plain text is one run", 80, "abc", false, {"draw abc/3"}},
      {"a line end is a move to the next row", 80, "abc", true, {"draw abc/3", "next"}},
      {"an empty line", 80, "", true, {"next"}},
      {"CR returns to column 1", 80, "ab\rc", false, {"draw ab/2", "cr", "draw c/1"}},
      {"LF goes to the next row", 80, "ab\nc", false, {"draw ab/2", "next", "draw c/1"}},
      {"BS moves left", 80, "ab\b\bc", false, {"draw ab/2", "left", "left", "draw c/1"}},
      {"BS never goes past column 1", 80, "a\b\b\bc", false, {"draw a/1", "left", "draw c/1"}},
      {"BEL takes no cell", 80, "a\ab", false, {"draw a/1", "beep", "draw b/1"}},
      {"every other byte is a cell", 80, std::string("\0\x1b[2J\x7f\xff", 7), false,
       {std::string("draw \0\x1b[2J\x7f\xff/7", 14)}},
      {"TAB from column 1 draws 8 spaces", 80, "\tx", false, {"draw         x/9"}},
      {"TAB draws up to the next stop", 80, "abc\tx", false, {"draw abc     x/9"}},
      {"TAB on a stop draws 8 spaces", 80, "12345678\tx", false, {"draw 12345678        x/17"}},
      {"a line as wide as the window is followed by an empty row", 10, "0123456789", true,
       {"draw 0123456789/10", "next", "next"}},
      {"a line one shorter is not", 10, "012345678", true, {"draw 012345678/9", "next"}},
      {"longer text goes on in the row below", 10, "0123456789ab", false,
       {"draw 0123456789/10", "next", "draw ab/2"}},
      {"the spaces of a TAB wrap like text", 10, "12345678\tx", false,
       {"draw 12345678  /10", "next", "draw       x/7"}},
      {"a wide character never straddles two rows", 5, "abcdW", false,
       {"draw abcd /5", "next", "draw W/2"}},
      {"a wide character in the last two columns", 5, "abcW", true, {"draw abcW/5", "next", "next"}},
      {"a cell may take several bytes", 80, "\xC3\xA9x", false, {"draw \xC3x/2"}},
      {"a mark joins the run without taking a column", 80, "aMMb", false, {"draw aMMb/2"}},
      {"a mark after the last column stays in that row", 10, "0123456789Mab", false,
       {"draw 0123456789M/10", "next", "draw ab/2"}},
      {"a line as wide as the window and a mark", 10, "0123456789M", true,
       {"draw 0123456789M/10", "next", "next"}},
      {"a mark on a wide character in the last columns", 5, "abcWMx", false,
       {"draw abcWM/5", "next", "draw x/1"}},
      {"the row changes before an acting byte", 10, "0123456789M\ax", false,
       {"draw 0123456789M/10", "next", "beep", "draw x/1"}},
      {"a mark at the start is drawn", 80, "Ma", false, {"draw Ma/1"}},
      {"a mark alone is drawn", 80, "M", false, {"draw M/0"}},
      {"a mark after a control byte is drawn", 80, "ab\rM\bM", false,
       {"draw ab/2", "cr", "draw M/0", "draw M/0"}},
  };
  for (const DrawCase& c : cases) {
    RecordingOutput out;
    FakeConsole fake;
    fake.state = ConsoleState{c.columns, 5, 0};
    ConsoleOut console(out, fake);
    c.line ? console.writeLine(c.text) : console.writeText(c.text);
    Log expected{"query", "query"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("finish");
    EXPECT_EQ(fake.log, expected) << c.what;
    EXPECT_TRUE(out.calls.empty()) << c.what;
  }
}

TEST(ConsoleOut, GathersAtMost256CellsForOneDraw) {
  RecordingOutput out;
  FakeConsole fake;
  fake.state = ConsoleState{1000, 5, 0};
  ConsoleOut console(out, fake);
  console.writeText(std::string(600, 'x'));
  EXPECT_EQ(fake.log, (Log{"query", "query", "draw " + std::string(256, 'x') + "/256",
                           "draw " + std::string(256, 'x') + "/256", "draw " + std::string(88, 'x') + "/88",
                           "finish"}));

  // A wide character that would make the run 257 columns wide begins the next.
  fake.log.clear();
  console.writeText(std::string(255, 'y') + "W");
  EXPECT_EQ(fake.log, (Log{"query", "draw " + std::string(255, 'y') + "/255", "draw W/2", "finish"}));

  // A mark stays in the full run of the cell it belongs to.
  console.moveToColumnOne();
  fake.log.clear();
  console.writeText(std::string(256, 'z') + "MzM");
  EXPECT_EQ(fake.log, (Log{"query", "draw " + std::string(256, 'z') + "M/256", "draw zM/1", "finish"}));
}

TEST(ConsoleOut, KeepsTheCursorColumnFromCallToCall) {
  RecordingOutput out;
  FakeConsole fake;
  fake.state = ConsoleState{4, 5, 0};
  ConsoleOut console(out, fake);
  console.writeText("123");
  console.moveToColumnOne();
  console.writeText("9");
  console.writeText("ab");
  console.writeText("c");
  EXPECT_EQ(fake.log, (Log{"query", "query", "draw 123/3", "finish", "query", "cr", "finish", "query",
                           "draw 9/1", "finish", "query", "draw ab/2", "finish", "query", "draw c/1",
                           "next", "finish"}));
}

TEST(ConsoleOut, TakesTheWindowAndTheCursorAsTheConsoleReportsThem) {
  RecordingOutput out;
  FakeConsole fake;
  fake.state = ConsoleState{8, 5, 7};  // a console that can tell its cursor's column
  ConsoleOut console(out, fake);
  console.writeText("abc");
  EXPECT_EQ(fake.log, (Log{"query", "query", "draw ab/2", "next", "draw c/1", "finish"}));

  // A window made narrower than the column counted so far.
  fake.log.clear();
  fake.state = ConsoleState{10, 5, 0};
  console.writeText("1234567");
  fake.state = ConsoleState{5, 5, 0};
  console.writeText("x");
  EXPECT_EQ(fake.log, (Log{"query", "draw 1234567/7", "finish", "query", "draw x/1", "next", "finish"}));
}

TEST(ConsoleOut, EmptyTextAndAFailedQueryDrawNothing) {
  RecordingOutput out;
  FakeConsole fake;
  ConsoleOut console(out, fake);
  console.writeLine("a");
  fake.log.clear();
  console.writeText("");
  EXPECT_TRUE(fake.log.empty()) << "an empty text does not even ask the console";
  fake.state = std::nullopt;
  console.writeLine("lost");
  console.moveToColumnOne();
  EXPECT_EQ(fake.log, (Log{"query", "query"}));
  EXPECT_TRUE(out.calls.empty()) << "a console does not become a stream";
}

}  // namespace
}  // namespace tamberlo
