#include "batch/output_name.h"

#include <vector>

#include "riff/stripped_name.h"

namespace tamberlo::batch {

namespace {

bool isSeparator(char byte, bool windowsNames) { return byte == '/' || (windowsNames && byte == '\\'); }

std::vector<BytesView> partsOf(BytesView name, bool windowsNames) {
  std::vector<BytesView> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !isSeparator(name[i], windowsNames)) continue;
    BytesView part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

}  // namespace

std::optional<MirroredName> mirroredName(BytesView outputDirectory, BytesView input, bool windowsNames) {
  // A drive letter (C:) becomes a directory of its own name.
  Bytes drive;
  if (windowsNames && input.size() >= 2 && input[1] == ':') {
    drive.assign(1, input[0]);
    input.remove_prefix(2);
  }
  std::vector<BytesView> parts = partsOf(input, windowsNames);
  if (!drive.empty()) parts.insert(parts.begin(), drive);
  if (parts.empty()) return std::nullopt;
  for (BytesView part : parts) {
    if (part == "..") return std::nullopt;
  }

  MirroredName mirrored;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) mirrored.directories.push_back('/');
    mirrored.directories.append(parts[i]);
  }
  mirrored.output.assign(outputDirectory);
  if (!isSeparator(mirrored.output.back(), windowsNames)) mirrored.output.push_back('/');
  if (!mirrored.directories.empty()) {
    mirrored.output.append(mirrored.directories);
    mirrored.output.push_back('/');
  }
  mirrored.leaf = strippedName(parts.back());
  mirrored.output.append(mirrored.leaf);
  return mirrored;
}

}  // namespace tamberlo::batch
