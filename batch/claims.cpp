#include "batch/claims.h"

#include <algorithm>
#include <functional>

namespace tamberlo::batch {

// splitmix64's finish over both numbers: files of one directory have
// neighbouring numbers, which must not take neighbouring slots.
std::uint64_t OutputClaims::hashOf(const FileIdentity& key) {
  std::uint64_t hash = key.file ^ (key.volume * 0x9E3779B97F4A7C15ULL);
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBULL;
  return hash ^ (hash >> 31);
}

bool OutputClaims::Inputs::insert(const FileIdentity& key, std::uint64_t hash) {
  // Kept at most half full, so that a probe ends soon at a free slot.
  if ((used + 1) * 2 > slots.size()) {
    std::vector<FileIdentity> old(std::max<std::size_t>(64, slots.size() * 2));
    old.swap(slots);
    used = 0;
    for (const FileIdentity& kept : old) {
      if (kept.known) insert(kept, hashOf(kept) / parts);
    }
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    if (!slots[at].known) {
      slots[at] = key;
      ++used;
      return true;
    }
    if (slots[at] == key) return false;
  }
}

OutputClaims::Answer OutputClaims::claim(BytesView output, const FileIdentity& input) {
  if (!byName_ && input.known) {
    const std::uint64_t hash = hashOf(input);
    Inputs& inputs = inputs_[hash % parts];
    std::lock_guard<std::mutex> held(inputs.lock);
    return inputs.insert(input, hash / parts) ? Answer::claimed : Answer::sameInput;
  }
  const std::size_t name = NameHash{}(output);
  Outputs& outputs = outputs_[name % parts];
  {
    std::lock_guard<std::mutex> held(outputs.lock);
    auto [at, added] = outputs.taken.emplace(Bytes(output), input);
    // The same file under the same output name is the one file named twice;
    // a file that cannot be told apart from another is never taken for it.
    if (!added) return input.known && at->second == input ? Answer::sameInput : Answer::anotherInputs;
  }
  if (!input.known) return Answer::claimed;
  const std::uint64_t hash = hashOf(input);
  Inputs& inputs = inputs_[hash % parts];
  {
    std::lock_guard<std::mutex> held(inputs.lock);
    if (inputs.insert(input, hash / parts)) return Answer::claimed;
  }
  // Come under another name that leads to another output: that output is
  // not this name's to keep.
  std::lock_guard<std::mutex> held(outputs.lock);
  outputs.taken.erase(Bytes(output));
  return Answer::sameInput;
}

}  // namespace tamberlo::batch
