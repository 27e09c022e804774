#include "batch/claims.h"

namespace tamberlo::batch {

OutputClaims::Answer OutputClaims::claim(BytesView output, const FileIdentity& input) {
  std::lock_guard<std::mutex> held(lock_);
  const Key key{input.volume, input.file};
  if (input.known && inputs_.count(key) != 0) return Answer::sameInput;
  // A file that cannot be told apart from another is never taken for it.
  auto [at, added] = outputs_.emplace(Bytes(output), input);
  if (!added) return Answer::anotherInputs;
  if (input.known) inputs_.insert(key);
  return Answer::claimed;
}

}  // namespace tamberlo::batch
