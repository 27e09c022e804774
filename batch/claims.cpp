#include "batch/claims.h"

#include <functional>

namespace tamberlo::batch {

OutputClaims::Answer OutputClaims::claim(BytesView output, const FileIdentity& input) {
  const Key key{input.volume, input.file};
  Inputs& inputs = inputs_[(input.file ^ input.volume * 31) % parts];
  Outputs& outputs = outputs_[std::hash<BytesView>{}(output) % parts];
  std::scoped_lock held(inputs.lock, outputs.lock);
  if (input.known && inputs.seen.count(key) != 0) return Answer::sameInput;
  // A file that cannot be told apart from another is never taken for it.
  auto [at, added] = outputs.taken.emplace(Bytes(output), input);
  if (!added) return Answer::anotherInputs;
  if (input.known) inputs.seen.insert(key);
  return Answer::claimed;
}

}  // namespace tamberlo::batch
