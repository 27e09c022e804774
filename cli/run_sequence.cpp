/*
 * Joins the argument words into one file name, strips that file and turns the outcome into an exit
 * status. The banner comes first, ahead of the usage line and of errors alike.
 */
#include "cli/run_sequence.h"

#include <cstdlib>

#include "cli/console_events.h"
#include "riff/strip_file.h"
#include "riff/stripped_name.h"

namespace tamberlo {

ExitStatus run(std::span<const Bytes> words, FileSystem& files, ConsoleOut& console) {
  showBanner(console);
  const Bytes name = fileNameFromArguments(words);
  if (name.empty()) {
    console.writeLine(usageLine);
    return ExitStatus::failure;
  }
  ConsoleEvents events(console);
  if (std::optional<Failure> failure = stripFile(files, name, strippedName(name), events)) {
    events.showFailure(*failure, name);
    return ExitStatus::failure;
  }
  return ExitStatus::success;
}

void showBanner(ConsoleOut& console) {
  console.writeLine("");
  console.writeLine(bannerLine);
  console.writeLine("");
}

Bytes fileNameFromArguments(std::span<const Bytes> words) {
  Bytes name;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) name.push_back(' ');
    name.append(words[i]);
  }
  // Once only, and whatever the last byte is.
  if (!name.empty() && name.front() == '"') {
    // With quotes at both ends "a b" gives a b, but "abc with no closing quote gives ab.
    name = name.size() <= 2 ? Bytes() : name.substr(1, name.size() - 2);
  }
  return name;
}

// std::exit destroys no locals of its callers, so run must have returned first.
void endRun(ExitStatus status) { std::exit(static_cast<int>(status)); }

}  // namespace tamberlo
