/*
 * Maps an input name to its place under an output directory: partsOf splits the name,
 * refusalOfParts judges the parts, and mirroredName joins them again with the last one passed
 * through strippedName. unmappedRefusal runs the same first two steps, so both functions agree on
 * which names are refused. The parts are views into the input's bytes and must not outlive them.
 */
#include "batch/output_name.h"

#include <vector>

#include "riff/stripped_name.h"

namespace tamberlo::batch {

namespace {

bool isSeparator(char byte, bool windowsNames) { return byte == '/' || (windowsNames && byte == '\\'); }

// The parts of the name; a Windows drive (C:) is a part of its own name,
// which becomes a directory.
std::vector<BytesView> partsOf(BytesView name, bool windowsNames) {
  BytesView drive;
  if (windowsNames && name.size() >= 2 && name[1] == ':') {
    drive = name.substr(0, 1);
    name.remove_prefix(2);
  }
  std::vector<BytesView> parts;
  if (!drive.empty()) parts.push_back(drive);
  std::size_t start = 0;
  // Runs one step past the last byte so that the end closes a part as a separator does: "a/b"
  // yields "b" at i = 3.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !isSeparator(name[i], windowsNames)) continue;
    BytesView part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

Refusal refusalOfParts(const std::vector<BytesView>& parts) {
  for (BytesView part : parts) {
    if (part == "..") return Refusal::nameOutsideOutputDirectory;
  }
  return parts.empty() ? Refusal::nameWithoutFile : Refusal::none;
}

}  // namespace

std::optional<MirroredName> mirroredName(BytesView outputDirectory, BytesView input, bool windowsNames) {
  std::vector<BytesView> parts = partsOf(input, windowsNames);
  if (refusalOfParts(parts) != Refusal::none) return std::nullopt;

  MirroredName mirrored;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) mirrored.directories.push_back('/');
    mirrored.directories.append(parts[i]);
  }
  mirrored.output.assign(outputDirectory);
  // The output directory must not be empty, because back() reads its last byte. One that ends in a
  // separator gets no second: "out/" and "out" give the same names.
  if (!isSeparator(mirrored.output.back(), windowsNames)) mirrored.output.push_back('/');
  if (!mirrored.directories.empty()) {
    mirrored.output.append(mirrored.directories);
    mirrored.output.push_back('/');
  }
  mirrored.leaf = strippedName(parts.back());
  mirrored.output.append(mirrored.leaf);
  return mirrored;
}

Refusal unmappedRefusal(BytesView input, bool windowsNames) { return refusalOfParts(partsOf(input, windowsNames)); }

}  // namespace tamberlo::batch
