// The console output on a real terminal: the rows a person sees, and where
// the cursor is left, after runs that rewrite the read position, that show
// chunk identifiers holding control bytes and escape sequences, that fill a
// row to its last column, that name files in UTF-8 and that scroll; a
// hostile file on windows of every size, a pseudo-terminal's 0 x 0 among them;
// and what a terminal gets whose locale is not UTF-8. Every run is given its
// locale: UTF-8 unless the test says otherwise.
//
// The Windows build runs in the same terminal through Wine, whose console
// shows its screen buffer there. Windows rightly differs in three ways: a byte
// is one cell, shown as the glyph of the console's code page (437 under the
// tests' locale) and file names reach the tool in the ANSI code page (1252);
// and the screen buffer is the console's own history, which Wine makes no
// larger than the window, so no row reaches the terminal's history. Wine's
// console also hands the control bytes of a cell (ESC among them) on to the
// terminal as they are, where a Windows console shows a glyph for them: the
// cases made of control bytes are the POSIX build's alone.

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/terminal.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

using Rows = std::vector<std::string>;

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = terminalMissing();
    if (missing.empty()) return;
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {
      FAIL() << missing << ": the terminal tests cannot run";
    }
    GTEST_SKIP() << missing << ": the terminal tests are skipped";
  }
  TempDir dir;
};

// The rows every run begins with.
Rows bannerRows() {
  std::string text = banner();  // CR LF, the banner line, CR LF, CR LF
  return {"", text.substr(2, text.size() - 6), ""};
}

Rows concat(Rows first, const Rows& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The window's rows from the top: the rows given, then blank rows.
Rows window(const Rows& written, std::size_t height) {
  Rows rows = written;
  rows.resize(height);
  return rows;
}

// A song of a format chunk and a little over three blocks of data: the read
// positions 45, 32813, 65581 and 98349 are shown.
const std::string song = riff(fmtChunk() + chunk("data", pattern(100000)));

const Rows typicalRows = concat(bannerRows(), {"WAVE header found!", "Found chunk: [fmt ]", "Found chunk: [data]",
                                              "Stripped file: song.wav.stripped", "Working...",
                                              "Stripping completed!"});

TEST_F(Terminal, TheTypicalRunRewritesThePositionInPlace) {
  writeFile(dir / "song.wav", song);
  Screen screen = runInTerminal(60, 14, {"song.wav"}, dir.path());
  EXPECT_EQ(screen.rows, window(typicalRows, 14)) << "no position is left visible";
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 10);
  EXPECT_EQ(screen.status, 0);
  EXPECT_FALSE(screen.bell);
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), pattern(100000));
}

// A file size limit of 32 KiB (64 blocks of 512 bytes, as sh counts them)
// fails the copy's second block, after the position 32813 has been shown:
// the error line is written from column 1, over it, and no digit of it is
// left before or after the line. The limit stands for a full disk; ignored,
// SIGXFSZ cannot end the Wine process either.
TEST_F(Terminal, TheErrorLineOfAFailedCopyIsWrittenOverThePosition) {
  writeFile(dir / "song.wav", song);
  TerminalRun run;
  run.before = "trap '' XFSZ; ulimit -f 64";
  Screen screen = runInTerminal(60, 14, {"song.wav"}, dir.path(), run);
  Rows expected(typicalRows.begin(), typicalRows.end() - 1);
  expected.push_back("* Error: stripped file could not be written!");
  EXPECT_EQ(screen.rows, window(expected, 14));
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 10);
  EXPECT_EQ(screen.status, 1);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"song.wav"}) << "no stripped file, whole or in part";
}

TEST_F(Terminal, RowsThatGoPastTheLastRowScrollIntoTheHistory) {
  writeFile(dir / "song.wav", song);
  Screen screen = runInTerminal(60, 6, {"song.wav"}, dir.path());
  EXPECT_EQ(screen.history, toolIsWindows() ? Rows{} : Rows(typicalRows.begin(), typicalRows.begin() + 4));
  EXPECT_EQ(screen.rows, concat(Rows(typicalRows.begin() + 4, typicalRows.end()), {""}));
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 6);
  EXPECT_EQ(screen.status, 0);
}

// Each identifier gives the rows shown for its chunk line.
TEST_F(Terminal, TheFiveActingBytesInAChunkIdentifier) {
  struct Case {
    std::string id;
    Rows rows;
  };
  const Case cases[] = {
      {"ab\rc", {"c]und chunk: [ab"}},             // CR: the rest overwrites the row's start
      {"ab\nc", {"Found chunk: [ab", "c]"}},       // LF: the rest begins the next row
      {"\tabc", {"Found chunk: [  abc]"}},         // TAB: two blanks, a in column 17
      {"\bxyz", {"Found chunk: xyz]"}},            // BS: onto the [, erasing nothing
      {"a\abc", {"Found chunk: [abc]"}},           // BEL: no cell
      // 0: one cell; on Windows a byte outside ASCII, its code page glyph
      toolIsWindows() ? Case{"a\x80" "bc", {"Found chunk: [a\u00c7bc]"}}
                      : Case{std::string("a\0bc", 4), {"Found chunk: [a\u2400bc]"}},
  };
  std::string chunks;
  Rows expected = concat(bannerRows(), {"WAVE header found!"});
  for (const auto& c : cases) {
    chunks += chunk(c.id, "");
    expected = concat(expected, c.rows);
  }
  writeFile(dir / "in.wav", riff(chunks + chunk("data", "")));
  expected = concat(expected, {"Found chunk: [data]", "Stripped file: in.wav.stripped", "Working...",
                               "Stripping completed!"});
  Screen screen = runInTerminal(60, 24, {"in.wav"}, dir.path());
  EXPECT_EQ(screen.rows, window(expected, 24));
  EXPECT_EQ(screen.rows[7].find('a'), 16U) << "the byte after the TAB lands in column 17";
  EXPECT_TRUE(screen.bell);
  EXPECT_EQ(screen.status, 0);
}

// The column the byte at offset is shown in, for a row of one-column glyphs.
int column(const std::string& row, std::size_t offset) {
  int cells = 1;
  for (std::size_t i = 0; i < offset; ++i) cells += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return cells;
}

TEST_F(Terminal, NoOtherByteActsAndEachTakesOneCell) {
  const std::string replaced = "\uFFFD";
  struct Case {
    std::string id;
    std::string shown;
  };
  const std::vector<Case> posixCases = {
      {"\x1b[2J", "\u241b[2J"},                      // clear the screen
      {"\x1b" "cxy", "\u241b" "cxy"},                // reset the terminal
      {"\x1b[1A", "\u241b[1A"},                      // cursor up
      {"\x1b]0;", "\u241b]0;"},                      // set the window title
      {"\x9b" "2J!", replaced + "2J!"},              // CSI as a C1 byte
      {"\xc2\x9b" "2J", replaced + replaced + "2J"},  // the same, encoded
      {std::string("\x7f\x01\x1f\x00", 4), "\u2421\u2401\u241f\u2400"},
      {"\xe2\x80\x8b" "a", replaced + replaced + replaced + "a"},  // zero-width space
      {"\xe2\x80\xae" "a", replaced + replaced + replaced + "a"},  // right-to-left override
      {"\xc3(\xff\x80", replaced + "(" + replaced + replaced},      // malformed UTF-8
  };
  // Code page 437: every byte from 128 up is a glyph of its own.
  const std::vector<Case> windowsCases = {
      {"\x9b" "2J!", "\u00a2" "2J!"},                           // CSI as a C1 byte
      {"\xc2\x9b" "2J", "\u252c\u00a2" "2J"},                   // the same, encoded
      {"\xe2\x80\xae" "a", "\u0393\u00c7\u00aba"},              // right-to-left override
      {"\xc3(\xfe\x80", "\u251c(\u25a0\u00c7"},                 // malformed UTF-8
      {"\xb0\xdb\xe0\xf7", "\u2591\u2588\u03b1\u2248"},
  };
  const std::vector<Case>& cases = toolIsWindows() ? windowsCases : posixCases;
  std::string chunks;
  Rows expected = concat(bannerRows(), {"WAVE header found!"});
  for (const auto& c : cases) {
    chunks += chunk(c.id, "");
    expected.push_back("Found chunk: [" + c.shown + "]");
  }
  writeFile(dir / "in.wav", riff(chunks + chunk("data", "")));
  expected.push_back("Found chunk: [data]");
  Screen screen = runInTerminal(60, 24, {"in.wav"}, dir.path());
  ASSERT_GE(screen.rows.size(), expected.size());
  Rows shown(screen.rows.begin(), screen.rows.begin() + static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(shown, expected) << "the banner is still there: nothing cleared or reset the screen";
  for (std::size_t row = 4; row < expected.size(); ++row) {
    std::size_t bracket = shown[row].rfind(']');
    EXPECT_TRUE(bracket != std::string::npos && column(shown[row], bracket) == 19) << shown[row];
  }
  EXPECT_FALSE(screen.bell);
  EXPECT_EQ(screen.status, 0);
}

TEST_F(Terminal, ANameIsShownWithoutActingEither) {
  // On Windows the name's o with diaeresis is byte 246 of code page 1252,
  // which code page 437 shows as a division sign.
  const bool windows = toolIsWindows();
  Screen screen = runInTerminal(60, 8, {windows ? "n\u00f6.wav\a" : "no\x1b[2J.wav\a"}, dir.path());
  const std::string shown = windows ? "n\u00f7.wav" : "no\u241b[2J.wav";
  EXPECT_EQ(screen.rows, window(concat(bannerRows(), {"* Error: file <" + shown + "> not found!"}), 8));
  EXPECT_TRUE(screen.bell);
  EXPECT_EQ(screen.status, 1);
}

// "Stripped file: " takes 15 columns and ".stripped" 9: a name of 16 cells
// fills a row of 40 to its last column.
TEST_F(Terminal, ALineAsWideAsTheWindowIsFollowedByAnEmptyRow) {
  struct Case {
    std::string name;
    Rows rows;  // from the "Stripped file: " line to the completion line
    Locale locale = utf8Locale;
  };
  std::vector<Case> cases = {
      {"abcdefghijkl.wav", {"Stripped file: abcdefghijkl.wav.stripped", "", "Working...", "Stripping completed!"}},
      {"abcdefghijk.wav", {"Stripped file: abcdefghijk.wav.stripped", "Working...", "Stripping completed!"}},
      {"abcdefghijklm.wav", {"Stripped file: abcdefghijklm.wav.strippe", "d", "Working...", "Stripping completed!"}},
      // A terminal that reads one byte to a character shows each byte of a
      // u with diaeresis as a ? of its own: two cells.
      {"abcdefghij\u00fc.wav",
       {"Stripped file: abcdefghij??.wav.stripped", "", "Working...", "Stripping completed!"},
       {"LANG=C"}},
      // Wide characters count two cells each.
      {"\u97f3\u97f3\u97f3\u97f3\u97f3\u97f3.wav",
       {"Stripped file: \u97f3\u97f3\u97f3\u97f3\u97f3\u97f3.wav.stripped", "", "Working...",
        "Stripping completed!"}},
      // One that would straddle the edge begins the next row instead.
      {"abcdefghijklmnopqrstuvwx\u97f3.wav",
       {"Stripped file: abcdefghijklmnopqrstuvwx", "\u97f3.wav.stripped", "Working...", "Stripping completed!"}},
      // A combining mark after the last column stays on the letter it belongs
      // to; the row changes after it (tmux shows the mark as it was sent).
      {"abcdefghijklmnopqrstuvwxu\u0308.wav",
       {"Stripped file: abcdefghijklmnopqrstuvwxu\u0308", ".wav.stripped", "Working...", "Stripping completed!"}},
  };
  if (toolIsWindows()) {
    // No wide characters, which code page 1252 cannot name: each byte is
    // one cell, so an e with acute accent, two bytes in UTF-8, fills one.
    cases.resize(3);
    cases.push_back({"abcdefghijk\u00e9.wav",
                     {"Stripped file: abcdefghijk\u0398.wav.stripped", "", "Working...", "Stripping completed!"}});
  }
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / c.name, riff(chunk("data", "x")));
    TerminalRun run;
    run.locale = c.locale;
    Screen screen = runInTerminal(40, 12, {c.name}, dir.path(), run);
    Rows expected = concat(bannerRows(), {"WAVE header found!", "Found chunk: [data]"});
    expected[1] = "Tamberlo v1.02b - raw sample data out of";  // the banner wraps too
    expected.insert(expected.begin() + 2, " RIFF WAVE files");
    expected = concat(expected, c.rows);
    EXPECT_EQ(screen.rows, window(expected, 12)) << c.name;
    EXPECT_EQ(screen.cursorRow, static_cast<int>(expected.size()) + 1) << c.name;
    EXPECT_EQ(screen.cursorColumn, 1) << c.name;
  }
}

TEST_F(Terminal, UnicodeNamesReadAsTheyShould) {
  std::vector<std::pair<std::string, std::string>> names = {
      {"M\u00fcsik.wav", "M\u00fcsik.wav"}, {"\u97f3.wav", "\u97f3.wav"},
      // Decomposed, as macOS names files: the diaeresis is drawn on the u.
      {"Mu\u0308sik.wav", "Mu\u0308sik.wav"},
      {"\u041f\u0435\u0441\u043d\u044f.wav", "\u041f\u0435\u0441\u043d\u044f.wav"}};
  // The name in code page 1252, shown in code page 437.
  if (toolIsWindows()) names = {{"M\u00fcsik.wav", "M\u207fsik.wav"}};
  for (const auto& [name, shown] : names) {
    TempDir dir;
    writeFile(dir / name, riff(chunk("data", "x")));
    Screen screen = runInTerminal(60, 12, {name}, dir.path());
    EXPECT_EQ(screen.rows[5], "Stripped file: " + shown + ".stripped");
    EXPECT_EQ(screen.rows[6], "Working...") << name;
    EXPECT_EQ(screen.cursorRow, 9) << name;
    EXPECT_EQ(screen.cursorColumn, 1) << name;
    EXPECT_EQ(screen.status, 0);
  }
}

// A window of one column or one row is written to like a file: the
// positions follow one another, none is written over.
TEST_F(Terminal, AOneColumnOrOneRowWindowGetsTheBytesAsTheyAre) {
  for (auto [columns, rows] : {std::pair{1, 10}, std::pair{60, 1}}) {
    TempDir dir;
    writeFile(dir / "song.wav", song);
    Screen screen = runInTerminal(columns, rows, {"song.wav"}, dir.path(), true);
    Rows expected = concat(Rows(typicalRows.begin(), typicalRows.end() - 1),
                           {"45328136558198349Stripping completed!"});
    if (toolIsWindows() && columns == 1) {
      // The Windows console wraps the stream itself, a row for every byte,
      // which the terminal gets as rows of their own: the bytes, in order.
      std::string all, allExpected;
      for (const std::string& row : screen.rows) all += row;
      for (const std::string& row : expected) allExpected += row;
      EXPECT_EQ(all, allExpected);
    } else {
      ASSERT_GE(screen.rows.size(), expected.size()) << columns << "x" << rows;
      screen.rows.resize(expected.size());
      EXPECT_EQ(screen.rows, expected) << columns << "x" << rows;
    }
    EXPECT_EQ(screen.status, 0);
  }
}

// A hostile file's name sets the terminal's title (an OSC sequence, ended by
// a BEL, which rings), and its chunk identifiers switch on reverse video and
// underlining (CSI sequences: one with ESC, one as a C1 byte ended by a CR,
// one as that C1 byte in UTF-8). On no window, of whatever size and however
// it changes, does any of it act: every byte but the five acting ones is
// drawn as its glyph. A window of unknown size (0 x 0, as a terminal whose
// size nobody set) is drawn on 80 columns wide; one of one column or one row
// gets the bytes one after another as a file does, glyphs in place of the
// bytes that would act; one that shrinks to 1 x 1 once the run has begun
// goes on being drawn on, a cell to a row.
TEST_F(Terminal, NoWindowSizeLetsAFileActOnTheTerminal) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine's console passes the control bytes of a cell on to the terminal";
  const std::string name = "t\x1b]2;PWNED\a\x9d.wav";
  std::string chunks;
  for (const char* id : {"\x1b[7m", "\x9b" "7m\r", "\xc2\x9b" "4m"}) chunks += chunk(id, "");
  const Rows start = concat(bannerRows(), {"WAVE header found!", "Found chunk: [\u241b[7m]"});
  const std::string cr = "Found chunk: [\uFFFD" "7m";  // then CR and the ]
  const Rows end = {"Found chunk: [\uFFFD\uFFFD" "4m]", "Found chunk: [data]",
                    "Stripped file: t\u241b]2;PWNED\uFFFD.wav.stripped", "Working..."};
  const Rows streamEnd = concat(end, {"45Stripping completed!"});

  // A window one column wide shows a cell to a row, and each line ends with
  // the empty row that follows a row filled to its last column (an empty
  // line is that row alone).
  Rows oneCell;
  for (const std::string& line : concat(concat(start, {cr + "]"}), end)) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) oneCell.back() += line[i];
      else oneCell.push_back(line[i] == ' ' ? "" : std::string(1, line[i]));
    }
    oneCell.push_back("");
  }
  // The read position, then the completion line from the row after it.
  oneCell = concat(oneCell, {"4", "5"});
  for (char c : std::string("Stripping completed!")) oneCell.push_back(c == ' ' ? "" : std::string(1, c));

  TerminalRun unknownSize, stream, shrinking;
  unknownSize.before = "stty rows 0 cols 0";
  stream.joined = true;
  shrinking.shrinkColumns = shrinking.shrinkRows = 1;
  struct Case {
    const char* what;
    int columns, rows;
    TerminalRun run;
    Rows expected;  // every row, history included, blank ones at the end left out
  } cases[] = {
      {"0 x 0", 80, 24, unknownSize,
       concat(concat(start, {"]" + cr.substr(1)}), concat(end, {"Stripping completed!"}))},
      // The CR's ] is written over the last cell, where the terminal keeps the cursor.
      {"1 x 24", 1, 24, stream, concat(concat(start, {cr.substr(0, cr.size() - 1) + "]"}), streamEnd)},
      {"80 x 1", 80, 1, stream, concat(concat(start, {"]" + cr.substr(1)}), streamEnd)},
      {"80 x 24, then 1 x 1", 80, 24, shrinking, oneCell},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / name, riff(chunks + chunk("data", "x")));
    Screen screen = runInTerminal(c.columns, c.rows, {name}, dir.path(), c.run);
    Rows all = concat(screen.history, screen.rows);
    while (!all.empty() && all.back().empty()) all.pop_back();
    EXPECT_EQ(all, c.expected) << c.what;
    EXPECT_FALSE(screen.titleSet) << c.what;
    EXPECT_FALSE(screen.attributes) << c.what << ": no colour or attribute was switched on";
    EXPECT_TRUE(screen.bell) << c.what;
    EXPECT_EQ(screen.status, 0) << c.what;
  }
}

// What `script` and the programs that drive others through a pseudo-terminal
// give: a terminal that nobody has given a size. The read position is
// written over in place on a window taken to be 80 columns wide, and not one
// byte of an escape sequence arrives.
TEST(PseudoTerminal, OfSizeZeroGetsGlyphsAndNoEscapeSequence) {
  if (toolIsWindows()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  TempDir dir;
  std::string chunks;
  for (const char* id : {"\x1b[7m", "\x9b" "7m\r", "\xc2\x9b" "4m"}) chunks += chunk(id, "");
  writeFile(dir / "t\x1b]2;PWNED\a\x9d.wav", riff(chunks + chunk("data", pattern(40000))));
  int status = -1;
  const std::string out = runOnPseudoTerminal({"t\x1b]2;PWNED\a\x9d.wav"}, dir.path(), {}, status);
  EXPECT_EQ(status, 0);

  // Valid UTF-8 throughout, and of the controls only the five acting ones.
  for (std::size_t i = 0; i < out.size();) {
    const auto byte = [&](std::size_t at) { return at < out.size() ? static_cast<unsigned char>(out[at]) : 0; };
    const unsigned char lead = byte(i);
    ASSERT_FALSE(lead >= 0x80 && lead < 0xC2) << "a byte that begins no UTF-8 character at " << i;
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::uint32_t codePoint = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      ASSERT_EQ(byte(i + k) & 0xC0, 0x80) << "a UTF-8 character cut short at " << i;
      codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
    }
    const bool acting = codePoint == 7 || codePoint == 8 || codePoint == 9 || codePoint == 10 || codePoint == 13;
    ASSERT_FALSE((codePoint < 0x20 && !acting) || (codePoint >= 0x7F && codePoint < 0xA0))
        << "control " << codePoint << " at byte " << i;
    i += length;
  }

  // The driver writes each LF as CR LF, so a line ends in CR CR LF.
  std::string expected = banner() + "WAVE header found!\r\n" +
                         "Found chunk: [\u241b[7m]\r\n"
                         "Found chunk: [\uFFFD" "7m\r]\r\n"
                         "Found chunk: [\uFFFD\uFFFD" "4m]\r\n"
                         "Found chunk: [data]\r\n"
                         "Stripped file: t\u241b]2;PWNED\a\uFFFD.wav.stripped\r\n"
                         "Working...\r\n"
                         "\r45\r32813\rStripping completed!\r\n";
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
  EXPECT_EQ(out, expected);
}

// A file whose identifiers and name hold what a terminal that reads one byte
// to a character would act on: ESC and CSI as a C1 byte, a C1 byte as part of
// UTF-8 (CSI, and the OSC of ĝ, C4 9D, that a BEL ends), and UTF-8 letters.
// A terminal in UTF-8 gets them as glyphs and letters; one that is not gets
// printable ASCII and a ? for every other byte, the acting ones aside.
const std::vector<std::string> eightBitIds = {"\x1b[2J", "\x9b" "2J!", "\xc2\x9b" "2J", "\xc3\xa9t!", "ab\bc"};
const std::string eightBitName = "t\xc4\x9d" "0;TITLE\a\xc3\xbc.wav";

void writeEightBitFile(const TempDir& dir) {
  std::string chunks;
  for (const std::string& id : eightBitIds) chunks += chunk(id, "");
  writeFile(dir / eightBitName, riff(chunks + chunk("data", "x")));
}

// The bytes the pseudo-terminal gets: drawn on (Console mode) or as a
// stream of glyphs, for a window of one column or one row.
std::string eightBitFileShown(bool utf8, bool stream) {
  const std::vector<std::string> shownIds =
      utf8 ? std::vector<std::string>{"\u241b[2J", "\uFFFD" "2J!", "\uFFFD\uFFFD" "2J", "\u00e9t!", "ab\bc"}
           : std::vector<std::string>{"?[2J", "?2J!", "??2J", "??t!", "ab\bc"};
  // The data's first byte follows the form header and a header for each chunk.
  const std::string position = std::to_string(12 + 8 * (eightBitIds.size() + 1) + 1);
  std::string out = banner() + "WAVE header found!\r\n";
  for (const std::string& id : shownIds) out += "Found chunk: [" + id + "]\r\n";
  out += "Found chunk: [data]\r\nStripped file: " +
         std::string(utf8 ? "t\u011d0;TITLE\a\u00fc.wav" : "t??0;TITLE\a??.wav") + ".stripped\r\nWorking...\r\n" +
         (stream ? "" : "\r") + position + (stream ? "" : "\r") + "Stripping completed!\r\n";
  // The driver writes each LF as CR LF.
  for (std::size_t at = 0; (at = out.find('\n', at)) != std::string::npos; at += 2) out.insert(at, "\r");
  return out;
}

// What a terminal that reads one byte to a character must never get: a byte
// from 0x80 up, which may be a C1 control to it, or a control byte other
// than the acting ones (a TAB is drawn as blanks).
std::string firstEightBitFault(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(out[i]);
    const bool acting = byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a';
    if (byte >= 0x80 || byte == 0x7F || (byte < 0x20 && !acting)) {
      return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    }
  }
  return "";
}

// The locale's variables decide, the first set and not empty of LC_ALL,
// LC_CTYPE and LANG, whatever the developer's locale is.
TEST(PseudoTerminal, TheLocaleSaysWhetherTheTerminalReadsUTF8) {
  if (toolIsWindows()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  TempDir dir;
  writeEightBitFile(dir);
  const struct {
    Locale locale;
    bool utf8;
  } cases[] = {
      {{"LANG=C"}, false},
      {{}, false},
      {{"LC_ALL=C.UTF-8", "LANG=C"}, true},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, false},
      {{"LC_CTYPE=en_US.UTF-8", "LANG=C"}, true},
      {{"LC_ALL=", "LC_CTYPE=C", "LANG=en_US.UTF-8"}, false},
      {{"LC_CTYPE=", "LANG=en_US.utf8"}, true},
      {{"LANG=en_US.ISO-8859-1"}, false},
      {{"LANG=de_DE@euro"}, false},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& word : c.locale) what += word + " ";
    PseudoTerminalRun run;
    run.locale = c.locale;
    int status = -1;
    const std::string out = runOnPseudoTerminal({eightBitName}, dir.path(), run, status);
    EXPECT_EQ(out, eightBitFileShown(c.utf8, false)) << what;
    if (!c.utf8) {
      EXPECT_EQ(firstEightBitFault(out), "") << what;
    }
    EXPECT_EQ(status, 0) << what;
  }
}

// Drawn on, on a window of unknown size or of a known one, or written to as
// a stream, on a window of one column or one row.
TEST(PseudoTerminal, AnEightBitTerminalGetsNoByteFrom128UpOnAnyWindow) {
  if (toolIsWindows()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  TempDir dir;
  writeEightBitFile(dir);
  for (auto [columns, rows] : {std::pair{0, 0}, std::pair{80, 24}, std::pair{1, 24}, std::pair{80, 1}}) {
    const std::string what = std::to_string(columns) + " x " + std::to_string(rows);
    PseudoTerminalRun run;
    run.locale = {"LANG=C"};
    run.columns = columns;
    run.rows = rows;
    int status = -1;
    const std::string out = runOnPseudoTerminal({eightBitName}, dir.path(), run, status);
    EXPECT_EQ(out, eightBitFileShown(false, columns == 1 || rows == 1)) << what;
    EXPECT_EQ(firstEightBitFault(out), "") << what;
    EXPECT_EQ(status, 0) << what;
  }
}

}  // namespace
}  // namespace tamberlo::test
