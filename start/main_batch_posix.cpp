// Start-up and end of tamberlo-batch on POSIX systems.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "batch/engine.h"
#include "batch/options.h"
#include "batch/report.h"
#include "platform/batch_system.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/file_system.h"
#include "platform/posix/standard_output.h"
#include "platform/terminal_cells.h"

namespace {

using namespace tamberlo;
using namespace tamberlo::batch;

constexpr int usageError = 2;

constexpr BytesView helpText =
    "Usage: tamberlo-batch [OPTION]... FILE...\n"
    "Write the data chunk of each RIFF WAVE FILE, and nothing else, to FILE.stripped.\n"
    "Each FILE is one file; a file that fails does not stop the others.\n"
    "\n"
    "  -j, --jobs=N          strip N files at once (default: the processors the\n"
    "                          process may use)\n"
    "      --files-from=LIST read the names from LIST too, one a line ('-' for\n"
    "                          standard input)\n"
    "  -0, --null            names in LIST end with a zero byte (find -print0)\n"
    "  -k, --skip-existing   leave a file whose output exists: an output that\n"
    "                          exists is complete, so a batch run again resumes\n"
    "      --output-dir=DIR  write each output under DIR at the input's relative\n"
    "                          path (a leading / left out; '..' refused)\n"
    "  -c, --stdout          write the data chunk of one FILE to standard output\n"
    "  -q, --quiet           no summary line and no progress line\n"
    "      --json            a JSON object a line on standard output for each file\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "Exit status: 0 when every file was stripped or skipped, 1 when any failed,\n"
    "2 for a usage error.\n"
    "Full documentation: man tamberlo-batch\n";

void say(StandardOutput& to, BytesView text) { writeAll(to, text); }

int usage(StandardError& err, BytesView problem) {
  Bytes text(programName);
  text.append(": ");
  text.append(problem);
  text.append("\nTry 'tamberlo-batch --help' for more information.\n");
  say(err, text);
  return usageError;
}

// As in tamberlo: a closed standard descriptor would be handed to the next
// file opened, and diagnostics would land in an output.
void keepStandardDescriptorsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDWR | O_NOCTTY) < 0) open("/", O_RDONLY | O_DIRECTORY);
  }
}

TerminalEncoding terminalEncoding() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return BytesView(value ? value : "");
  };
  return terminalEncodingOf(variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG"));
}

// What a signal that ends the batch says before the process dies of it.
LastWords* lastWordsOfRun = nullptr;
StandardError* errorOfRun = nullptr;
struct timespec startOfRun {};

void sayLastWords(int signal) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = static_cast<double>(now.tv_sec - startOfRun.tv_sec) +
                   static_cast<double>(now.tv_nsec - startOfRun.tv_nsec) / 1e9;
  lastWordsOfRun->say(*errorOfRun, seconds, signal);
}

int stripToStandardOutput(const Options& options, StandardOutput& out, StandardError& err,
                          std::optional<TerminalEncoding> terminal) {
  // Audio on a terminal would act on it.
  if (standardOutputIsTerminal()) {
    say(err, Bytes(programName) + ": the data chunk is not written to a terminal; redirect standard output\n");
    return 1;
  }
  PosixFileSystem files;
  FileResult result = streamFile(files, options.files.front(), out);
  if (result.outcome == Outcome::stripped) return 0;
  say(err, failureLine(result, terminal) + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptorsTaken();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  std::vector<Bytes> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  PosixStandardOutput out;
  StandardError err;
  ParsedOptions parsed = parseOptions(words);
  if (!parsed.error.empty()) return usage(err, parsed.error);
  const Options& options = parsed.options;
  if (options.help) {
    say(out, helpText);
    return 0;
  }
  if (options.version) {
    say(out, "tamberlo-batch (Tamberlo) " TAMBERLO_VERSION "\n");
    return 0;
  }

  std::optional<TerminalEncoding> terminal;
  if (standardErrorIsTerminal()) terminal = terminalEncoding();
  if (options.toStandardOutput) return stripToStandardOutput(options, out, err, terminal);

  std::FILE* list = nullptr;
  if (options.filesFrom) {
    if (*options.filesFrom == "-") {
      list = stdin;
    } else if (options.filesFrom->find('\0') == Bytes::npos) {
      list = std::fopen(options.filesFrom->c_str(), "rb");
    }
    if (!list) {
      Bytes shown = terminal ? shownOnTerminal(*options.filesFrom, *terminal) : *options.filesFrom;
      say(err, Bytes(programName) + ": " + shown + ": " + std::strerror(errno) + "\n");
      return usageError;
    }
  }
  // The output directory is made when it is not there yet, as its tree is;
  // its parents are the user's to give.
  if (options.outputDirectory) {
    if (int error = makeDirectory(*options.outputDirectory)) {
      Bytes shown = terminal ? shownOnTerminal(*options.outputDirectory, *terminal) : *options.outputDirectory;
      say(err, Bytes(programName) + ": " + shown + ": the output directory could not be made: " + std::strerror(error) + "\n");
      return usageError;
    }
  }
  Names names(options.files, list, options.nullSeparated ? '\0' : '\n');

  Batch batch;
  batch.makeFiles = [] { return std::make_unique<PosixFileSystem>(); };
  batch.calls.makeDirectories = makeDirectoriesBelow;
  batch.calls.nonDirectoryAt = nonDirectoryAt;
  batch.settings.skipExisting = options.skipExisting;
  batch.settings.outputDirectory = options.outputDirectory;
  batch.settings.readFormat = options.json;
  batch.sizeOf = [](const Bytes& name) { return regularFileSize(name); };
  batch.sizedNames = options.files;
  batch.terminalColumns = standardErrorColumns;
  if (options.filesFrom) {
    const Bytes shown = terminal ? shownOnTerminal(*options.filesFrom, *terminal) : *options.filesFrom;
    batch.listFailureLine = [shown](int error) {
      return Bytes(programName) + ": " + shown + ": the list could not be read to its end: " + std::strerror(error);
    };
  }
  std::uint64_t known = options.filesFrom ? 0 : options.files.size();
  batch.jobs = jobsFor(options.jobs > 0 ? options.jobs : usableProcessors(), known, descriptorLimit());

  Report report(out, err, options.json, options.quiet, terminal);
  // The handlers stay for the whole run: every output in flight is removed
  // and the summary said, whenever a signal ends the batch.
  if (!options.quiet) {
    clock_gettime(CLOCK_MONOTONIC, &startOfRun);
    lastWordsOfRun = &report.lastWords();
    errorOfRun = &err;
    setLastWords(sayLastWords);
  }
  report.setEnding(endingSignalTaken);
  keepRemovalHandlersForWholeRun();
  return runBatch(batch, names, report) ? 0 : 1;
}
