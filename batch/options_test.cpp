/*
 * Checks parseOptions by a table of command lines. Each row pairs the words with either the text
 * that described makes of the resulting Options or the exact usage error. Because described folds
 * the settings into one string, a row also fails when a setting it does not mention is changed by
 * accident. The loop compares the error for every row and the options only where no error is
 * expected. A second test compares the file names directly, byte for byte.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamberlo::batch {
namespace {

// The options as one short text, so that a case states all of them at once:
// the files, then each setting that differs from its default.
std::string described(const Options& options) {
  // The fixed first word keeps the text of a valid command line from being empty, even with no
  // files: -h alone gives "files; help".
  std::string text = "files";
  // The brackets show where a name starts and ends, so an empty name or one with a space in it
  // stays visible in the text.
  for (const Bytes& file : options.files) text += " [" + file + "]";
  // The optional is tested, not the string in it: --files-from= with nothing after it is a given
  // but empty value and shows as "from []", while a missing option shows nothing.
  if (options.filesFrom) text += "; from [" + *options.filesFrom + "]";
  if (options.nullSeparated) text += "; null";
  // Zero is the default and adds nothing. The value shown is the one after parsing, so -j99999
  // appears as "jobs 1024", which is maximumJobs.
  if (options.jobs) text += "; jobs " + std::to_string(options.jobs);
  if (options.skipExisting) text += "; skip";
  // Settings appear in the order of these lines, not in that of the command line: --out=o --skip a
  // is described as "files [a]; skip; dir [o]".
  if (options.outputDirectory) text += "; dir [" + *options.outputDirectory + "]";
  if (options.sync) text += "; sync";
  if (options.toStandardOutput) text += "; stdout";
  if (options.quiet) text += "; quiet";
  if (options.verbose) text += "; verbose";
  if (options.recursive) text += "; recursive";
  if (options.json) text += "; json";
  if (options.help) text += "; help";
  if (options.version) text += "; version";
  return text;
}

// One command line and what it must give. The words leave out the program's name, as parseOptions
// expects them.
struct Case {
  std::vector<Bytes> words;
  std::string options;  // empty: an error is expected
  // The whole message, compared exactly; empty for a valid command line. This field, not the empty
  // options text, decides whether the loop compares the options.
  std::string error;
};

// The rows pin down abbreviations as well as values: --st is enough for --stdout, while --s also
// fits --skip-existing and --sync and is ambiguous. A new long option can therefore break rows
// here by sharing a prefix with an old one.
TEST(ParseOptions, TakesTheWordsAsTheGnuToolsDo) {
  // Checks across options, such as the need for a file, do not apply once help or version is asked
  // for: --version -c is valid, though -c alone is an error.
  const Case cases[] = {
      // A lone hyphen is standard input, for -c; every word after "--" is a
      // name, another "--" among them.
      {{"-c", "-"}, "files [-]; stdout", ""},
      {{"-c", "--", "-"}, "files [-]; stdout", ""},
      {{"./-"}, "files [./-]", ""},
      {{"--", "-k", "--", "--json"}, "files [-k] [--] [--json]", ""},
      {{"a.wav", "-kq", "b.wav", "--json"}, "files [a.wav] [b.wav]; skip; quiet; json", ""},
      {{"-j4", "a"}, "files [a]; jobs 4", ""},
      {{"-j", "4", "a"}, "files [a]; jobs 4", ""},
      {{"-kj3", "a"}, "files [a]; jobs 3; skip", ""},
      {{"--jobs=5", "a"}, "files [a]; jobs 5", ""},
      {{"--jobs", "5", "a"}, "files [a]; jobs 5", ""},
      {{"--jo=2", "a"}, "files [a]; jobs 2", ""},
      {{"-j99999", "a"}, "files [a]; jobs 1024", ""},
      {{"--st", "a"}, "files [a]; stdout", ""},
      {{"--out=o", "--skip", "a"}, "files [a]; skip; dir [o]", ""},
      {{"--output-dir", "-k", "a"}, "files [a]; dir [-k]", ""},
      {{"--sync", "a"}, "files [a]; sync", ""},
      {{"a", "--sy", "-k"}, "files [a]; skip; sync", ""},
      {{"--files-from=-", "-0"}, "files; from [-]; null", ""},
      {{"--files-from", "list", "a"}, "files [a]; from [list]", ""},
      {{"--null", "--files-from="}, "files; from []; null", ""},
      {{"--he"}, "files; help", ""},
      {{"-h"}, "files; help", ""},
      {{"-V"}, "files; version", ""},
      {{"-rv", "--verb", "d"}, "files [d]; verbose; recursive", ""},
      {{"--recursive", "--verbose", "d"}, "files [d]; verbose; recursive", ""},
      {{"--re", "-r", "d"}, "files [d]; recursive", ""},
      {{"--version", "-c"}, "files; stdout; version", ""},
      // Errors, the first one met.
      {{}, "", "no file given"},
      {{"-q"}, "", "no file given"},
      {{"-x", "a"}, "", "invalid option -- 'x'"},
      {{"-kx", "-y", "a"}, "", "invalid option -- 'x'"},
      {{"-j"}, "", "option requires an argument -- 'j'"},
      {{"a", "-kj"}, "", "option requires an argument -- 'j'"},
      {{"-j0", "a"}, "", "invalid number of jobs for -j: '0'"},
      {{"-j4x", "a"}, "", "invalid number of jobs for -j: '4x'"},
      {{"-j", "-4", "a"}, "", "invalid number of jobs for -j: '-4'"},
      {{"--jobs=", "a"}, "", "invalid number of jobs for --jobs: ''"},
      {{"--job=99999999999999999999", "a"}, "", "invalid number of jobs for --jobs: '99999999999999999999'"},
      {{"--bogus=1", "a"}, "", "unrecognized option '--bogus=1'"},
      {{"--s", "a"}, "", "option '--s' is ambiguous"},
      {{"--j=1", "a"}, "", "option '--j' is ambiguous"},
      {{"--quiet=yes", "a"}, "", "option '--quiet' doesn't allow an argument"},
      {{"--sync=yes", "a"}, "", "option '--sync' doesn't allow an argument"},
      {{"a", "--files-from"}, "", "option '--files-from' requires an argument"},
      {{"--output-dir=", "a"}, "", "option '--output-dir' needs a directory"},
      {{"-c"}, "", "--stdout takes exactly one file"},
      {{"-c", "a", "b"}, "", "--stdout takes exactly one file"},
      {{"-c", "a", "--files-from=l"}, "", "--stdout takes exactly one file"},
      {{"-c", "a", "--json"}, "", "--stdout and --json both write to standard output"},
      {{"-ck", "a"}, "", "--stdout writes no file: --output-dir and --skip-existing do not apply"},
      {{"-c", "--out=o", "a"}, "", "--stdout writes no file: --output-dir and --skip-existing do not apply"},
      {{"-c", "--sync", "a"}, "", "--stdout writes no file: --sync does not apply"},
      {{"-0", "a"}, "", "--null needs --files-from"},
      {{"--ver"}, "", "option '--ver' is ambiguous"},
      {{"--v", "a"}, "", "option '--v' is ambiguous"},
      {{"-"}, "", "standard input ('-') is read with --stdout only; a file named - is ./-"},
      {{"-q", "a.wav", "-"}, "", "standard input ('-') is read with --stdout only; a file named - is ./-"},
      {{"--", "-"}, "", "standard input ('-') is read with --stdout only; a file named - is ./-"},
      {{"-cr", "d"}, "", "--stdout takes exactly one file: --recursive does not apply"},
  };
  for (const Case& c : cases) {
    // The words of the row, put behind each failed check, since the loop itself does not say which
    // row it has reached.
    std::string shown;
    for (const Bytes& word : c.words) shown += " " + word;
    ParsedOptions parsed = parseOptions(c.words);
    // Checked for valid rows too, so that a command line refused by mistake fails with the message
    // it was given.
    EXPECT_EQ(parsed.error, c.error) << shown;
    // After an error the options are left uncompared: nothing is promised about how far they were
    // filled in.
    if (c.error.empty()) {
      EXPECT_EQ(described(parsed.options), c.options) << shown;
    }
  }
}

// A name holds any byte: one with a zero byte or a line feed in it is a
// name like any other.
TEST(ParseOptions, KeepsEveryByteOfAName) {
  // The length 3 is needed: without it the literal would be read as a C string and end at its zero
  // byte, leaving only "a". The last name starts with a space, so its hyphen does not make it an
  // option.
  const std::vector<Bytes> names = {Bytes("a\0b", 3), "line\nfeed", " -k"};
  ParsedOptions parsed = parseOptions(names);
  EXPECT_EQ(parsed.error, "");
  // Compares number, order and bytes of the names at once; the same vector is both the input and
  // the expected result.
  EXPECT_EQ(parsed.options.files, names);
}

}  // namespace
}  // namespace tamberlo::batch
