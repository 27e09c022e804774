/*
 * Checks the report's text byte for byte, first from the functions that build lines, then from
 * Report objects writing into CollectedOutput streams. Every look at a stream goes through taken,
 * which empties it, so an expectation covers just what came since the look before. A signal is
 * played by calling lastWords().say on a separate stream, with the seconds and the signal number
 * given by the test. No test calls setEnding, so a method that finds the gate closed returns
 * instead of waiting.
 */
#include "batch/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "tests/collected_output.h"

namespace tamberlo::batch {
namespace {

using namespace std::chrono_literals;

using test::CollectedOutput;

// What came to a stream since the last look.
Bytes taken(CollectedOutput& stream) { return std::exchange(stream.bytes, Bytes()); }

// The output name is built before name is moved from. The data size stays unset, so a stripped
// result adds 0 bytes to the tally unless the test fills it in.
FileResult result(Bytes name, Outcome outcome, Refusal refusal = Refusal::none, SystemError reason = {}) {
  FileResult made;
  made.output = name + ".stripped";
  made.name = std::move(name);
  made.outcome = outcome;
  made.refusal = refusal;
  made.reason = reason;
  return made;
}

// Each row gives a result, the kind of terminal if there is one, and the whole line expected. The
// rows cover a class alone, a class with a reason, one with a meaning, and one with both, where
// the reason comes before the meaning in brackets.
TEST(FailureLine, NamesTheFileItsClassAndWhyAsTheSystemSaysIt) {
  struct Case {
    FileResult result;
    std::optional<TerminalEncoding> terminal;
    Bytes line;
  };
  // Holds an escape sequence that sets a window title (ESC ] up to BEL), a valid two-byte UTF-8
  // letter, and a lone 0x9b, which is a control in eight-bit sets and malformed in UTF-8. On a
  // UTF-8 terminal the letter is kept and the other three become visible symbols; on an eight-bit
  // one all five bytes become question marks.
  const Bytes hostile = "\x1b]0;x\x07 caf\xc3\xa9\x9b.wav";
  const Case cases[] = {
      {result("a.wav", Outcome::failed, Refusal::notFound), {}, "tamberlo-batch: a.wav: not found"},
      {result("a.wav", Outcome::failed, Refusal::riffHeaderNotFound, {"openat", EACCES}), {},
       "tamberlo-batch: a.wav: RIFF header not found: Permission denied"},
      // Its repair is said once for all the files refused for their sizes.
      {result("a.wav", Outcome::failed, Refusal::illegalChunkSize), {}, "tamberlo-batch: a.wav: illegal chunk size"},
      {result("music", Outcome::failed, Refusal::directoryNotRead, {"readdir", EIO}), {},
       "tamberlo-batch: music: directory could not be read: Input/output error"},
      // A read that came short has a call but no error: no reason to give.
      {result("a.wav", Outcome::failed, Refusal::dataChunkNotRead, {"read", 0}), {},
       "tamberlo-batch: a.wav: data chunk could not be read (the file shrank or failed while it was read)"},
      {result("a.wav", Outcome::failed, Refusal::dataChunkNotRead, {"read", EIO}), {},
       "tamberlo-batch: a.wav: data chunk could not be read: Input/output error "
       "(the file shrank or failed while it was read)"},
      {result("in/x/a.wav", Outcome::failed, Refusal::outputDirectoryNotMade, {"mkdirat", ENOTDIR}), {},
       "tamberlo-batch: in/x/a.wav: directory under the output directory could not be made: Not a directory"},
      {result("../a.wav", Outcome::failed, Refusal::nameOutsideOutputDirectory), {},
       "tamberlo-batch: ../a.wav: a name with '..' has no place under the output directory"},
      {result("./", Outcome::failed, Refusal::nameWithoutFile), {},
       "tamberlo-batch: ./: no file name to map under the output directory"},
      // Refused before any call, with the error the system would give.
      {result("a.wav", Outcome::failed, Refusal::notCreated, {nullptr, EISDIR}), {},
       "tamberlo-batch: a.wav: stripped file could not be created: Is a directory"},
      {result("a.wav", Outcome::failed, Refusal::outputLeadsToInput), {},
       "tamberlo-batch: a.wav: the output name leads to the input"},
      {result("a.wav", Outcome::failed, Refusal::standardOutputNotWritten, {"write", EPIPE}), {},
       "tamberlo-batch: a.wav: standard output could not be written: Broken pipe"},
      // Off a terminal a name is its bytes; on one, no byte of it acts.
      {result(hostile, Outcome::failed, Refusal::notFound), {}, "tamberlo-batch: " + hostile + ": not found"},
      {result(hostile, Outcome::failed, Refusal::notFound), TerminalEncoding::utf8,
       "tamberlo-batch: \xe2\x90\x9b]0;x\xe2\x90\x87 caf\xc3\xa9\xef\xbf\xbd.wav: not found"},
      {result(hostile, Outcome::failed, Refusal::notFound), TerminalEncoding::eightBit,
       "tamberlo-batch: ?]0;x? caf???.wav: not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureLine(c.result, c.terminal), c.line);
}

TEST(SummaryLine, CountsTheFilesAndTheBytesAndTheSecondsToTheHundredth) {
  struct Case {
    Tally tally;
    std::chrono::nanoseconds elapsed;
    Bytes line;
  };
  // The rows include the edges: an empty tally, 4 ms that rounds down to 0.00, and the largest
  // byte count, whose 20 digits fill the buffer in number. The word stays "bytes" even for 1.
  const Case cases[] = {
      {{3, 1, 0, 88200}, 10ms, "tamberlo-batch: 3 stripped, 1 failed, 0 skipped, 88200 bytes in 0.01 s"},
      {{}, 0ns, "tamberlo-batch: 0 stripped, 0 failed, 0 skipped, 0 bytes in 0.00 s"},
      {{0, 0, 7, 0}, 4ms, "tamberlo-batch: 0 stripped, 0 failed, 7 skipped, 0 bytes in 0.00 s"},
      {{1, 0, 0, 1}, 1300ms, "tamberlo-batch: 1 stripped, 0 failed, 0 skipped, 1 bytes in 1.30 s"},
      {{12, 34, 56, UINT64_MAX}, 3725456ms,
       "tamberlo-batch: 12 stripped, 34 failed, 56 skipped, 18446744073709551615 bytes in 3725.46 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryLine(c.tally, c.elapsed), c.line);
    // The start is the same line cut just after " in ": the 4 is the length of that text. This
    // ties the two functions together, so a change to one wording cannot leave the other behind.
    EXPECT_EQ(summaryStart(c.tally), c.line.substr(0, c.line.rfind(" in ") + 4));
  }
}

TEST(Report, WritesAFailureLineAndAJsonLineForEachFileAndTheSummaryOnce) {
  CollectedOutput out, err;
  // JSON on, quiet off and no terminal: failures go to err, a JSON line for each file to out, and
  // no progress is drawn.
  Report report(out, err, true, false, std::nullopt);
  FileResult stripped = result("a.wav", Outcome::stripped);
  stripped.dataOffset = 44;
  // This is the only size set here, so it is also the whole byte count of the tally and of the
  // summary below.
  stripped.dataSize = 100;
  report.fileDone(stripped);
  report.fileDone(result("b.wav", Outcome::failed, Refusal::riffHeaderNotFound, {"openat", EACCES}));
  report.fileDone(result("c.wav", Outcome::skipped));
  report.fileDone(result("d.wav", Outcome::failed, Refusal::notFound));
  // Skipped and failed files get a JSON line as well, in the order they were reported. Values that
  // are not known are null, not left out.
  EXPECT_EQ(taken(out),
            "{\"schema\":2,\"name\":\"a.wav\",\"output\":\"a.wav.stripped\",\"outcome\":\"stripped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":44,\"data_size\":100,\"format\":null,\"notes\":[\"no_format_chunk\"]}\n"
            "{\"schema\":2,\"name\":\"b.wav\",\"output\":\"b.wav.stripped\",\"outcome\":\"failed\","
            "\"refusal\":\"RIFF header not found\",\"error\":\"Permission denied\","
            "\"data_offset\":null,\"data_size\":null,\"format\":null,\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"c.wav\",\"output\":\"c.wav.stripped\",\"outcome\":\"skipped\",\"refusal\":null,"
            "\"error\":null,\"data_offset\":null,\"data_size\":null,\"format\":null,\"notes\":[]}\n"
            "{\"schema\":2,\"name\":\"d.wav\",\"output\":\"d.wav.stripped\",\"outcome\":\"failed\",\"refusal\":\"not found\","
            "\"error\":null,\"data_offset\":null,\"data_size\":null,\"format\":null,\"notes\":[]}\n");
  // Without -v the stripped and the skipped file leave nothing on standard error.
  EXPECT_EQ(taken(err),
            "tamberlo-batch: b.wav: RIFF header not found: Permission denied\n"
            "tamberlo-batch: d.wav: not found\n");
  Tally tally = report.tally();
  EXPECT_EQ(tally.stripped, 1U);
  EXPECT_EQ(tally.failed, 2U);
  EXPECT_EQ(tally.skipped, 1U);
  EXPECT_EQ(tally.bytes, 100U);
  EXPECT_TRUE(report.anyFailed());

  report.finish(1300ms);
  // The second call stops at finished_, so its 2 s shows up nowhere.
  report.finish(2s);
  EXPECT_EQ(taken(err), "tamberlo-batch: 1 stripped, 2 failed, 1 skipped, 100 bytes in 1.30 s\n");
  EXPECT_EQ(taken(out), "");
  // A signal once the summary is written adds no second one.
  CollectedOutput said;
  // finish has closed the last words, so this writes nothing, though a summary had been stored for
  // them.
  report.lastWords().say(said, 2.5, 15);
  EXPECT_EQ(taken(said), "");
}

// A signal's summary counts every file reported before it, and once it is
// said nothing more is written: no file's lines, no line of the batch's own,
// no summary of the batch's, no progress.
TEST(Report, NothingIsWrittenOnceASignalsSummaryIsSaid) {
  CollectedOutput out, err;
  Report report(out, err, true, false, std::nullopt);
  FileResult stripped = result("a.wav", Outcome::stripped);
  stripped.dataSize = 100;
  report.fileDone(stripped);
  report.fileDone(result("b.wav", Outcome::failed, Refusal::notFound));
  report.fileDone(result("c.wav", Outcome::skipped));
  // Drops the three JSON lines, so that the later look at out sees only what comes after the
  // signal.
  taken(out);
  EXPECT_EQ(taken(err), "tamberlo-batch: b.wav: not found\n");
  CollectedOutput said;
  // From here on the gate is closed. The summary uses the text stored after c.wav, and the seconds
  // and the signal number come from the call.
  report.lastWords().say(said, 2.5, 15);
  EXPECT_EQ(taken(said), "tamberlo-batch: 1 stripped, 1 failed, 1 skipped, 100 bytes in 2.50 s; ended by signal 15\n");
  // Must leave no failure line, no JSON line and no count. The next calls try the other ways to
  // write; drawProgress stops even earlier, as this report has no terminal.
  report.fileDone(result("d.wav", Outcome::failed, Refusal::notFound));
  report.batchFailed("tamberlo-batch: list: the list could not be read to its end: Input/output error");
  report.drawProgress("4/4 files", 80);
  report.finish(1s);
  EXPECT_EQ(taken(err), "");
  EXPECT_EQ(taken(out), "");
  // Still 1, from b.wav: d.wav was turned away before it was counted.
  EXPECT_EQ(report.tally().failed, 1U);
}

TEST(Report, QuietKeepsTheFailuresAndTheBatchsOwnLinesOnly) {
  CollectedOutput out, err;
  // A terminal is given, so it is quiet alone that turns the progress off.
  Report report(out, err, false, true, TerminalEncoding::utf8);
  EXPECT_FALSE(report.showsProgress());
  report.drawProgress("1/2 files", 80);
  // Takes the short way through fileDone: counted under the lock, with no line and no gate.
  report.fileDone(result("a.wav", Outcome::stripped));
  EXPECT_FALSE(report.anyFailed());
  report.batchFailed("tamberlo-batch: list: the list could not be read to its end: Input/output error");
  // The file's name passes through the terminal's cell rules, which turn ESC into a visible
  // symbol. The batch's own line above is written just as it was handed in.
  report.fileDone(result("b\x1b.wav", Outcome::failed, Refusal::notFound));
  report.finish(1s);
  EXPECT_EQ(taken(err),
            "tamberlo-batch: list: the list could not be read to its end: Input/output error\n"
            "tamberlo-batch: b\xe2\x90\x9b.wav: not found\n");
  EXPECT_EQ(taken(out), "");
  EXPECT_TRUE(report.anyFailed());
  // Only b counts as a failed file; the list's failure is held in its own flag.
  EXPECT_EQ(report.tally().failed, 1U);
  CollectedOutput said;
  // A quiet report never gives the last words a summary, so a signal has nothing to say.
  report.lastWords().say(said, 1, 2);
  EXPECT_EQ(taken(said), "");

  // The batch's own failure fails the run with every file stripped.
  Report alone(out, err, false, true, std::nullopt);
  // With no failed file in the tally, the flag that batchFailed sets is all that makes anyFailed
  // true.
  alone.fileDone(result("a.wav", Outcome::stripped));
  alone.batchFailed("line");
  EXPECT_TRUE(alone.anyFailed());
}

// The names left alone and the repair of the files refused for their sizes
// are said once each, after the files' lines and before the summary, in
// the summary's own gate: after a signal its summary alone is said.
TEST(Report, SaysTheNoticeAndTheRepairOnceBeforeTheSummary) {
  const Bytes repair = "tamberlo-batch: 2 files refused for their sizes are truncated, or were written to a pipe with "
                       "their sizes never filled in; if whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes each again "
                       "with its true sizes\n";
  // Runs the same calls twice, with and without a signal before finish. Only what finish then
  // writes may differ.
  for (bool signalled : {false, true}) {
    SCOPED_TRACE(signalled);
    CollectedOutput out, err;
    Report report(out, err, false, false, std::nullopt);
    // The two names left alone are reported between the files on purpose: each call only adds to a
    // count, and no line appears until finish.
    report.leftAlone();
    report.fileDone(result("a.wav", Outcome::failed, Refusal::illegalChunkSize));
    report.fileDone(result("b.wav", Outcome::failed, Refusal::notFound));
    report.leftAlone();
    report.fileDone(result("c.wav", Outcome::failed, Refusal::illegalChunkSize));
    EXPECT_EQ(taken(err),
              "tamberlo-batch: a.wav: illegal chunk size\n"
              "tamberlo-batch: b.wav: not found\n"
              "tamberlo-batch: c.wav: illegal chunk size\n");
    if (signalled) {
      CollectedOutput said;
      report.lastWords().say(said, 1, 15);
      // The signal's summary has neither the notice nor the repair, only the counts.
      EXPECT_EQ(taken(said), "tamberlo-batch: 0 stripped, 3 failed, 0 skipped, 0 bytes in 1.00 s; ended by signal 15\n");
    }
    report.finish(1s);
    // After the signal, finish writes nothing at all. Otherwise it writes the notice for 2 names,
    // the repair for a.wav and c.wav, then the summary, in that order.
    EXPECT_EQ(taken(err), signalled ? Bytes()
                                    : "tamberlo-batch: 2 names that end in .stripped left alone: outputs are not taken "
                                      "as inputs\n" + repair +
                                          "tamberlo-batch: 0 stripped, 3 failed, 0 skipped, 0 bytes in 1.00 s\n");
    // Three either way: the two names left alone are not failures, and finish changes no count.
    EXPECT_EQ(report.tally().failed, 3U);
  }
  // Quiet: the files' lines alone.
  CollectedOutput out, err;
  Report quiet(out, err, false, true, std::nullopt);
  quiet.leftAlone();
  quiet.fileDone(result("a.wav", Outcome::failed, Refusal::illegalChunkSize));
  quiet.finish(1s);
  EXPECT_EQ(taken(err), "tamberlo-batch: a.wav: illegal chunk size\n");
  // One file changes the wording throughout, not just the noun. The program's name is missing
  // because finish adds it, not sizesRepair.
  EXPECT_EQ(sizesRepair(1), "1 file refused for its sizes is truncated, or was written to a pipe with its sizes never "
                            "filled in; if it is whole, 'ffmpeg -i FILE -c copy FIXED.wav' writes it again with its true "
                            "sizes");
}

TEST(Report, WritesALineForEachFileDoneWhenVerbose) {
  CollectedOutput out, err;
  // Quiet and verbose together: -v still gets its line for each file, while quiet keeps the
  // summary and the progress away.
  Report report(out, err, false, true, TerminalEncoding::utf8);
  report.setVerbose(true);
  FileResult stripped = result("a\x1b.wav", Outcome::stripped);
  stripped.dataSize = 100;
  report.fileDone(stripped);
  report.fileDone(result("b.wav", Outcome::skipped));
  report.fileDone(result("c.wav", Outcome::failed, Refusal::notFound));
  FileResult streamed = result("-", Outcome::stripped);
  // An empty output name is what doneLine shows as "standard output".
  streamed.output.clear();
  streamed.dataSize = 7;
  report.fileDone(streamed);
  // The ESC in the first name is replaced in the output name too, as both go through the same
  // conversion.
  EXPECT_EQ(taken(err),
            "tamberlo-batch: a\xe2\x90\x9b.wav: stripped, 100 bytes to a\xe2\x90\x9b.wav.stripped\n"
            "tamberlo-batch: b.wav: skipped, b.wav.stripped left as it is\n"
            "tamberlo-batch: c.wav: not found\n"
            "tamberlo-batch: -: stripped, 7 bytes to standard output\n");
}

// The progress line is redrawn over itself, blanks over what is left of a
// longer one, and kept short of the last column: a terminal that wraps
// once the last column is written (a Windows console) would otherwise
// start a new row at every redraw.
TEST(Report, DrawsTheProgressLineInPlaceShortOfTheLastColumn) {
  CollectedOutput out, err;
  Report report(out, err, false, false, TerminalEncoding::utf8);
  ASSERT_TRUE(report.showsProgress());
  struct Draw {
    Bytes line;
    int columns;
    Bytes drawn;
  };
  // The rows are one sequence on one report, so the blanks in each depend on the width left by the
  // row before. "ab" follows nine columns and gets seven blanks; "a" follows fourteen and gets
  // thirteen. At 10 columns, nine characters pass whole and ten are cut to nine. A width of 0
  // means not known, and nothing is cut.
  const Draw draws[] = {
      {"12345", 80, "\r12345\r"},
      {"123", 80, "\r123  \r"},
      {"abcdefghi", 10, "\rabcdefghi\r"},
      {"abcdefghij", 10, "\rabcdefghi\r"},
      {"abcdefghijklmn", 10, "\rabcdefghi\r"},
      {"ab", 0, "\rab       \r"},
      {"abcdefghijklmn", 0, "\rabcdefghijklmn\r"},
      {"a", 2, "\ra             \r"},
      {"abc", 2, "\ra\r"},
  };
  for (const Draw& draw : draws) {
    report.drawProgress(draw.line, draw.columns);
    EXPECT_EQ(taken(err), draw.drawn) << draw.line << " in " << draw.columns;
  }
  report.drawProgress("1/2 files", 80);
  taken(err);
  // A signal's summary is written over it.
  CollectedOutput said;
  // The last words know the width drawn last, nine columns for "1/2 files", and blank that much
  // before the summary.
  report.lastWords().say(said, 0.5, 2);
  EXPECT_EQ(taken(said), "\r         \rtamberlo-batch: 0 stripped, 0 failed, 0 skipped, 0 bytes in 0.50 s; ended by signal 2\n");
  // Nothing is drawn after it.
  report.drawProgress("2/2 files", 80);
  EXPECT_EQ(taken(err), "");

  // Blanked before a line of its own, not drawn again once the summary is.
  Report again(out, err, false, false, TerminalEncoding::utf8);
  again.drawProgress("1/2 files", 80);
  taken(err);
  again.fileDone(result("a.wav", Outcome::failed, Refusal::notFound));
  // Nine blanks wipe the progress line, and the cursor returns to column 1 before the failure is
  // written.
  EXPECT_EQ(taken(err), "\r         \rtamberlo-batch: a.wav: not found\n");
  // Counted, but without -v it has no line of its own, so nothing is written.
  again.fileDone(result("b.wav", Outcome::stripped));
  EXPECT_EQ(taken(err), "");
  again.drawProgress("2/2 files", 80);
  again.finish(10ms);
  // The failure line had reset the width to 0, so this drawing needs no blanks after it; finish
  // then wipes it before the summary.
  EXPECT_EQ(taken(err), "\r2/2 files\r\r         \rtamberlo-batch: 1 stripped, 1 failed, 0 skipped, 0 bytes in 0.01 s\n");
  // Here finished_ stops the drawing, as no signal came.
  again.drawProgress("2/2 files", 80);
  EXPECT_EQ(taken(err), "");
  EXPECT_EQ(taken(out), "");
}

}  // namespace
}  // namespace tamberlo::batch
