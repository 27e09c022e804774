#include "batch/claims.h"

#include <functional>

namespace tamberlo::batch {

OutputClaims::Answer OutputClaims::claim(BytesView output, const FileIdentity& input) {
  if (!byName_ && input.known) {
    Inputs& inputs = inputs_[KeyHash{}(input) % parts];
    std::lock_guard<std::mutex> held(inputs.lock);
    return inputs.seen.insert(input).second ? Answer::claimed : Answer::sameInput;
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
  Inputs& inputs = inputs_[KeyHash{}(input) % parts];
  {
    std::lock_guard<std::mutex> held(inputs.lock);
    if (inputs.seen.insert(input).second) return Answer::claimed;
  }
  // Come under another name that leads to another output: that output is
  // not this name's to keep.
  std::lock_guard<std::mutex> held(outputs.lock);
  if (auto at = outputs.taken.find(output); at != outputs.taken.end()) outputs.taken.erase(at);
  return Answer::sameInput;
}

}  // namespace tamberlo::batch
