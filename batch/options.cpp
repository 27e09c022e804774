/*
 * Turns the command line's words into Options, or into the text of the first error. parse() goes
 * through the words once and sends each to the file names, to takeLong() or to takeShorts(); these
 * look the option up in a table and pass it to apply(), which sets the result. An error stops the
 * loop, and only a line without one reaches checkCombination(), so rules about options used
 * together do not depend on their order.
 */
#include "batch/options.h"

#include <charconv>

namespace tamberlo::batch {

namespace {

// Shared by both tables, so that -j and --jobs end in the same case of apply().
enum class Name {
  jobs, filesFrom, null, skipExisting, outputDir, sync, stdOut, quiet, verbose, recursive, json, help, version
};

struct LongOption {
  BytesView name;
  Name id;
  bool takesValue;
};

// A new name here can make an abbreviation ambiguous that worked before: --sy means sync, while
// --s fits skip-existing, sync and stdout.
constexpr LongOption longOptions[] = {
    {"jobs", Name::jobs, true},          {"files-from", Name::filesFrom, true},
    {"null", Name::null, false},         {"skip-existing", Name::skipExisting, false},
    {"output-dir", Name::outputDir, true}, {"sync", Name::sync, false},
    {"stdout", Name::stdOut, false},
    {"quiet", Name::quiet, false},       {"verbose", Name::verbose, false},
    {"recursive", Name::recursive, false}, {"json", Name::json, false},
    {"help", Name::help, false},         {"version", Name::version, false},
};

struct ShortOption {
  char letter;
  Name id;
  bool takesValue;
};

// Options without a letter, such as --sync and --json, are reached by their long names only.
constexpr ShortOption shortOptions[] = {
    {'j', Name::jobs, true}, {'0', Name::null, false},   {'k', Name::skipExisting, false},
    {'c', Name::stdOut, false}, {'q', Name::quiet, false},   {'v', Name::verbose, false},
    {'r', Name::recursive, false}, {'h', Name::help, false},  {'V', Name::version, false},
};

Bytes quoted(BytesView word) {
  Bytes text = "'";
  text.append(word);
  text.push_back('\'');
  return text;
}

class Parser {
 public:
  explicit Parser(std::span<const Bytes> words) : words_(words) {}

  ParsedOptions parse() {
    bool optionsEnded = false;
    // next_ is a member because takeLong() and takeShorts() move it on when an option's value is
    // the next word.
    for (next_ = 0; next_ < words_.size() && error_.empty();) {
      const Bytes& word = words_[next_++];
      // The size test makes "-" a file name, and keeps word[1] below within the word.
      if (optionsEnded || word.size() < 2 || word[0] != '-') {
        result_.files.push_back(word);
      } else if (word == "--") {
        optionsEnded = true;
      } else if (word[1] == '-') {
        takeLong(BytesView(word).substr(2));
      } else {
        takeShorts(BytesView(word).substr(1));
      }
    }
    if (error_.empty()) checkCombination();
    return {std::move(result_), std::move(error_)};
  }

 private:
  void takeLong(BytesView text) {
    std::size_t equals = text.find('=');
    // Without an equals sign, find() gives npos and the whole text is the name.
    BytesView name = text.substr(0, equals);
    const LongOption* chosen = nullptr;
    int matches = 0;
    for (const LongOption& option : longOptions) {
      // An exact name wins at once and resets the count, even if longer names that start with it
      // were counted before.
      if (option.name == name) {
        chosen = &option;
        matches = 1;
        break;
      }
      // The empty name of "--=4" is a prefix of every option, so it is reported as ambiguous.
      if (option.name.starts_with(name)) {
        chosen = &option;
        ++matches;
      }
    }
    if (matches == 0) return fail("unrecognized option " + quoted(Bytes("--") + Bytes(text)));
    if (matches > 1) return fail("option " + quoted(Bytes("--") + Bytes(name)) + " is ambiguous");
    // Messages about the value show the full name, even where the user typed an abbreviation.
    const Bytes shown = "--" + Bytes(chosen->name);
    // "--jobs=" passes an empty value on to apply() and does not take the next word.
    if (equals != BytesView::npos) {
      if (!chosen->takesValue) return fail("option " + quoted(shown) + " doesn't allow an argument");
      return apply(chosen->id, text.substr(equals + 1), shown);
    }
    if (!chosen->takesValue) return apply(chosen->id, {}, shown);
    // The next word is taken whatever it looks like: in "--jobs -q" the value is "-q", which
    // apply() then refuses as a number.
    if (next_ >= words_.size()) return fail("option " + quoted(shown) + " requires an argument");
    apply(chosen->id, words_[next_++], shown);
  }

  // Letters may be run together until one takes a value: "-qvj4" sets quiet and verbose, then
  // gives "4" to jobs.
  void takeShorts(BytesView letters) {
    for (std::size_t i = 0; i < letters.size() && error_.empty(); ++i) {
      const ShortOption* chosen = nullptr;
      for (const ShortOption& option : shortOptions) {
        if (option.letter == letters[i]) chosen = &option;
      }
      const Bytes shown = Bytes("-") + letters[i];
      if (!chosen) return fail("invalid option -- " + quoted(letters.substr(i, 1)));
      if (!chosen->takesValue) {
        apply(chosen->id, {}, shown);
        continue;
      }
      // The rest of the word is the value (-j4), or else the next word is.
      if (i + 1 < letters.size()) return apply(chosen->id, letters.substr(i + 1), shown);
      if (next_ >= words_.size()) return fail("option requires an argument -- " + quoted(letters.substr(i, 1)));
      return apply(chosen->id, words_[next_++], shown);
    }
  }

  // A repeated option overwrites its earlier value, so in "-j2 -j8" the 8 counts.
  void apply(Name id, BytesView value, const Bytes& shown) {
    switch (id) {
      case Name::jobs: {
        unsigned jobs = 0;
        auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), jobs);
        // The end must be reached, or "4x" would pass as 4. A sign, an empty value and a number
        // too large for unsigned are refused as well.
        if (problem != std::errc() || end != value.data() + value.size() || jobs == 0) {
          return fail("invalid number of jobs for " + shown + ": " + quoted(value));
        }
        // A number that fits unsigned but exceeds maximumJobs is lowered without an error.
        result_.jobs = jobs < maximumJobs ? jobs : maximumJobs;
        break;
      }
      case Name::filesFrom: result_.filesFrom = Bytes(value); break;
      case Name::null: result_.nullSeparated = true; break;
      case Name::skipExisting: result_.skipExisting = true; break;
      case Name::outputDir:
        if (value.empty()) return fail("option " + quoted(shown) + " needs a directory");
        result_.outputDirectory = Bytes(value);
        break;
      case Name::sync: result_.sync = true; break;
      case Name::stdOut: result_.toStandardOutput = true; break;
      case Name::quiet: result_.quiet = true; break;
      case Name::verbose: result_.verbose = true; break;
      case Name::recursive: result_.recursive = true; break;
      case Name::json: result_.json = true; break;
      case Name::help: result_.help = true; break;
      case Name::version: result_.version = true; break;
    }
  }

  // --help and --version answer whatever else the line holds.
  void checkCombination() {
    // Reached only when every word parsed, so an unknown option is still an error beside --help.
    if (result_.help || result_.version) return;
    if (result_.toStandardOutput) {
      if (result_.files.size() != 1 || result_.filesFrom) return fail("--stdout takes exactly one file");
      if (result_.json) return fail("--stdout and --json both write to standard output");
      if (result_.outputDirectory || result_.skipExisting) {
        return fail("--stdout writes no file: --output-dir and --skip-existing do not apply");
      }
      if (result_.sync) return fail("--stdout writes no file: --sync does not apply");
      if (result_.recursive) return fail("--stdout takes exactly one file: --recursive does not apply");
      // Leaves before the checks below, since "-" is a valid file with --stdout.
      return;
    }
    // Beside standard input there is no name to put an output beside.
    for (const Bytes& file : result_.files) {
      if (file == "-") return fail("standard input ('-') is read with --stdout only; a file named - is ./-");
    }
    // With --files-from the line may name no file, as the names can all come from the list.
    if (result_.files.empty() && !result_.filesFrom) return fail("no file given");
    if (result_.nullSeparated && !result_.filesFrom) return fail("--null needs --files-from");
  }

  void fail(Bytes text) {
    // Keeps the first error, so a later one cannot replace it.
    if (error_.empty()) error_ = std::move(text);
  }

  std::span<const Bytes> words_;
  std::size_t next_ = 0;
  Options result_;
  Bytes error_;
};

}  // namespace

ParsedOptions parseOptions(std::span<const Bytes> words) { return Parser(words).parse(); }

}  // namespace tamberlo::batch
