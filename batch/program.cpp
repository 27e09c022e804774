#include "batch/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "batch/engine.h"
#include "batch/options.h"
#include "platform/batch_system.h"

namespace tamberlo::batch {

namespace {

constexpr BytesView helpText =
    "Usage: tamberlo-batch [OPTION]... FILE...\n"
    "Write the data chunk of each RIFF WAVE FILE, and nothing else, to FILE.stripped.\n"
    "Each FILE is one file; a file that fails does not stop the others. A FILE\n"
    "that ends in .stripped is an output, and is left alone.\n"
    "\n"
    "  -j, --jobs=N          strip N files at once (default: the processors the\n"
    "                          process may use)\n"
    "      --files-from=LIST read the names from LIST too, one a line ('-' for\n"
    "                          standard input)\n"
    "  -0, --null            names in LIST end with a zero byte (find -print0)\n"
    "  -r, --recursive       strip the WAVE files (*.wav, *.wave, in any case) in\n"
    "                          each directory FILE and below it; hidden entries and\n"
    "                          symbolic links are left out\n"
    "  -k, --skip-existing   leave a file whose finished output is there (a\n"
    "                          regular file of its data's size, no older than it),\n"
    "                          so that a batch run again resumes\n"
    "      --output-dir=DIR  write each output under DIR at the input's relative\n"
    "                          path (a leading / left out; '..' refused)\n"
    "      --sync            flush each output to the disk before it is named,\n"
    "                          so that a crash or a power cut cannot leave it short\n"
    "  -c, --stdout          write the data chunk of one FILE to standard output;\n"
    "                          FILE '-' is standard input\n"
    "  -q, --quiet           no summary line, no progress line, no notice\n"
    "  -v, --verbose         a line on standard error for each file done\n"
    "      --json            a JSON object a line on standard output for each file\n"
    "  -h, --help            display this help and exit\n"
    "  -V, --version         output version information and exit\n"
    "  --                    end the options: every word after it is a FILE\n"
    "\n"
    "Exit status: 0 when every file was stripped or skipped, 1 when any failed,\n"
    "2 for a usage error.\n"
    "Full documentation: man tamberlo-batch\n";

constexpr BytesView versionText =
    "tamberlo-batch (Tamberlo) " TAMBERLO_VERSION "\n"
    "Copyright (C) 2026 The Tamberlo developers.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

void say(StandardOutput& to, BytesView text) { writeAll(to, text); }

int usage(StandardOutput& err, BytesView problem) {
  Bytes text(programName);
  text.append(": ");
  text.append(problem);
  text.append("\nTry 'tamberlo-batch --help' for more information.\n");
  say(err, text);
  return usageError;
}

Bytes shown(const ProgramSystem& system, BytesView name) {
  return system.terminal ? shownOnTerminal(name, *system.terminal) : Bytes(name);
}

int stripToStandardOutput(const Options& options, ProgramSystem& system) {
  // Audio on a terminal would act on it.
  if (standardOutputIsTerminal()) {
    say(*system.err, Bytes(programName) + ": the data chunk is not written to a terminal; redirect standard output\n");
    return 1;
  }
  const Bytes& name = options.files.front();
  FileResult result;
  if (name == "-") {
    // What a terminal gives is typed, not a file.
    if (standardInputIsTerminal()) {
      say(*system.err, Bytes(programName) + ": a WAVE file is not read from a terminal; redirect standard input\n");
      return 1;
    }
    result = runStreamJob(standardInputStream(), name, *system.out);
  } else {
    std::unique_ptr<FileSystem> files = system.makeFiles();
    result = runStreamJob(*files, name, *system.out);
  }
  if (result.outcome == Outcome::stripped) {
    if (options.verbose) say(*system.err, doneLine(result, system.terminal) + "\n");
    return 0;
  }
  Bytes lines = failureLine(result, system.terminal) + "\n";
  if (result.refusal == Refusal::illegalChunkSize && !options.quiet) {
    lines += Bytes(programName) + ": " + sizesRepair(1) + "\n";
  }
  say(*system.err, lines);
  return 1;
}

}  // namespace

int runProgram(std::span<const Bytes> words, ProgramSystem& system) {
  StandardOutput& out = *system.out;
  StandardOutput& err = *system.err;
  ParsedOptions parsed = parseOptions(words);
  // The words quote the arguments, which a terminal must not act on.
  if (!parsed.error.empty()) return usage(err, shown(system, parsed.error));
  const Options& options = parsed.options;
  if (options.help) {
    say(out, helpText);
    return 0;
  }
  if (options.version) {
    say(out, versionText);
    return 0;
  }
  if (options.toStandardOutput) return stripToStandardOutput(options, system);

  std::FILE* list = nullptr;
  if (options.filesFrom) {
    if (*options.filesFrom == "-") {
      list = stdin;
    } else if (options.filesFrom->find('\0') == Bytes::npos) {
      list = std::fopen(options.filesFrom->c_str(), "rb");
    }
    if (!list) {
      say(err, Bytes(programName) + ": " + shown(system, *options.filesFrom) + ": " + std::strerror(errno) + "\n");
      return usageError;
    }
  }
  // The output directory is made when it is not there yet, as its tree is;
  // its parents are the user's to give. It is then opened once, as its path
  // leads (it may be a link the user made), and held: what is swapped in
  // under its name later is not followed.
  std::shared_ptr<const Directory> outputRoot;
  if (options.outputDirectory) {
    int error = makeDirectory(*options.outputDirectory);
    if (error == 0) {
      std::unique_ptr<FileSystem> files = system.makeFiles();
      outputRoot = files->openDirectory(*options.outputDirectory);
      // Made or found, yet no directory: a file of that name, say.
      if (!outputRoot) error = files->lastError().code;
    }
    if (error != 0) {
      say(err, Bytes(programName) + ": " + shown(system, *options.outputDirectory) +
                   ": the output directory could not be made: " + reasonText({"mkdir", error}) + "\n");
      return usageError;
    }
  }
  // On a terminal that reads one byte to a character, a byte of UTF-8 may be
  // a C1 control: the JSON lines it is shown are ASCII.
  const JsonText jsonText =
      system.outputTerminal == TerminalEncoding::eightBit ? JsonText::ascii : JsonText::unicode;
  Report report(out, err, options.json, options.quiet, system.terminal, jsonText);
  report.setVerbose(options.verbose);
  NameRules rules;
  rules.leftAlone = [&report] { report.leftAlone(); };
  if (options.recursive) {
    rules.openTree = openTree;
    // A directory that cannot be read is a failure of its own, in the
    // form of a file's.
    rules.unreadable = [&report](const Bytes& directory, SystemError why) {
      FileResult failed;
      failed.name = directory;
      failed.refusal = Refusal::directoryNotRead;
      failed.reason = why;
      report.fileDone(failed);
    };
  }
  Names names(options.files, list, options.nullSeparated ? '\0' : '\n', std::move(rules));

  Batch batch;
  batch.makeFiles = [make = system.makeFiles, synced = options.sync] {
    std::unique_ptr<FileSystem> files = make();
    files->syncOutputs(synced);
    files->forManyOutputs(true);
    return files;
  };
  batch.settings.skipExisting = options.skipExisting;
  batch.settings.outputDirectory = options.outputDirectory;
  batch.settings.outputRoot = std::move(outputRoot);
  batch.settings.windowsNames = system.windowsNames;
  batch.settings.readFormat = options.json;
  batch.sizeOf = [](const Bytes& name) { return regularFileSize(name); };
  batch.sizedNames = names.words();
  batch.terminalColumns = standardErrorColumns;
  if (options.filesFrom) {
    batch.listFailureLine = [list = shown(system, *options.filesFrom)](int error) {
      return Bytes(programName) + ": " + list + ": the list could not be read to its end: " + std::strerror(error);
    };
  }
  // A limit that leaves no room for one job would fail every file alike:
  // said once, before any is tried. The descriptors open now (the standard
  // three, the list, those the caller left open) are not the jobs' to take.
  const unsigned long limit = descriptorLimit();
  std::optional<unsigned long> free;
  if (limit > 0) {
    const unsigned long open = descriptorsOpen(limit);
    const unsigned long needed = open + descriptorsForOneJob;
    if (limit < needed) {
      say(err, Bytes(programName) + ": the descriptor limit of " + std::to_string(limit) +
                   " leaves no room for a job; it needs " + std::to_string(needed) + " (ulimit -n)\n");
      return usageError;
    }
    free = limit - open;
  }
  std::uint64_t known = options.filesFrom || options.recursive ? 0 : names.words().size();
  unsigned asked = options.jobs > 0 ? options.jobs : usableProcessors();
  unsigned most = system.jobLimit;
  if (unsigned held = jobsTheAddressSpaceHolds(); held > 0 && held < most) most = held;
  batch.jobs = jobsFor(asked < most ? asked : most, known, free);

  if (system.armEnding) system.armEnding(report, options.quiet);
  return runBatch(batch, names, report) ? 0 : 1;
}

}  // namespace tamberlo::batch
