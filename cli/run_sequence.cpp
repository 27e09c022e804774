#include "cli/run_sequence.h"

#include <cstdlib>

#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"

namespace tamberlo {

namespace {

ExitStatus fail(ConsoleOut& console, BytesView line) {
  console.writeLine(line);
  return ExitStatus::failure;
}

Bytes notFoundLine(BytesView name) {
  Bytes line = "* Error: file <";
  line.append(name);
  line.append("> not found!");
  return line;
}

}  // namespace

ExitStatus run(std::span<const Bytes> words, FileSystem& files, ConsoleOut& console) {
  showBanner(console);
  const Bytes name = fileNameFromArguments(words);
  if (name.empty()) return fail(console, usageLine);
  if (!entryExists(files, name)) return fail(console, notFoundLine(name));
  std::optional<DataChunk> chunk = walkToDataChunk(files, console, name);
  if (!chunk) return ExitStatus::failure;
  return extractDataChunk(files, console, name, std::move(*chunk));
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
    name = name.size() <= 2 ? Bytes() : name.substr(1, name.size() - 2);
  }
  return name;
}

bool entryExists(FileSystem& files, BytesView name) {
  // Read-only, hidden, directory and archive entries count; the system bit
  // and the other low bits keep an entry from counting.
  constexpr unsigned allowed = attribute::readOnly | attribute::hidden | attribute::directory |
                               attribute::archive;
  std::unique_ptr<DirectorySearch> search = files.findFirst(name);
  if (!search) return false;
  do {
    if ((search->attributes() & 0xFFU & ~allowed) == 0) return true;
  } while (search->next());
  return false;
}

void endRun(ExitStatus status) { std::exit(static_cast<int>(status)); }

}  // namespace tamberlo
