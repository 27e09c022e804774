#include "platform/output.h"

#include <utility>

namespace tamberlo {

CopyResult OutputSteps::copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) {
  std::size_t got = from.readAt(offset, block, count);
  if (got < count) return CopyResult::shortRead;
  return write(block, count) ? CopyResult::copied : CopyResult::writeFailed;
}

Output::Output(std::unique_ptr<OutputSteps> steps, FileIdentity input)
    : steps_(std::move(steps)), input_(input), state_(State::prepared) {}

Output::Output(SystemError why) : state_(State::failed), error_(why) {}

Output::~Output() {
  // A failed output was discarded when it failed.
  if (steps_ && state_ != State::published && state_ != State::failed) steps_->discard();
}

Output::Output(Output&& other) noexcept
    : steps_(std::move(other.steps_)), input_(other.input_), state_(other.state_), error_(other.error_) {}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    if (steps_ && state_ != State::published && state_ != State::failed) steps_->discard();
    steps_ = std::move(other.steps_);
    input_ = other.input_;
    state_ = other.state_;
    error_ = other.error_;
  }
  return *this;
}

EntryKind Output::entryKind() { return state_ == State::prepared ? steps_->entryKind() : EntryKind::none; }

bool Output::leadsToInput() { return state_ == State::prepared && steps_->leadsTo(input_); }

SystemError Output::directoryAtTheName() const {
  return {nullptr, steps_ ? steps_->directoryAtTheNameError() : EISDIR};
}

bool Output::start(bool removeEarlier) {
  if (state_ != State::prepared) return false;
  if (!steps_->create()) return failed();
  state_ = State::writing;
  // Deleted only once the file that replaces it exists: an output that
  // cannot be made leaves the earlier one as it was.
  if (removeEarlier && !steps_->removeEntry()) return failed();
  return true;
}

bool Output::write(const char* data, std::size_t count) {
  if (state_ != State::writing) return false;
  return steps_->write(data, count) || failed();
}

CopyResult Output::copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) {
  if (state_ != State::writing) return CopyResult::writeFailed;
  CopyResult result = steps_->copy(from, offset, count, block);
  if (result == CopyResult::shortRead) failedWith(from.lastError());
  if (result == CopyResult::writeFailed) failed();
  return result;
}

bool Output::finish() {
  if (state_ != State::writing) return false;
  // The close reports what was not yet written (NFS reports its write-back
  // errors there), so it comes before the name.
  if (!steps_->close()) return failed();
  // Should the name have come to lead to the input meanwhile, it is not
  // taken from the input.
  if (steps_->leadsTo(input_)) return failedWith(SystemError{});
  if (!steps_->publish()) return failed();
  state_ = State::published;
  return true;
}

bool Output::failed() { return failedWith(steps_->error); }

bool Output::failedWith(SystemError why) {
  error_ = why;
  state_ = State::failed;
  steps_->discard();
  return false;
}

}  // namespace tamberlo
