#include "platform/output.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace tamberlo {

const char* stateName(Output::State state) {
  switch (state) {
    case Output::State::prepared: return "prepared";
    case Output::State::writing: return "writing";
    case Output::State::published: return "published";
    case Output::State::failed: return "failed";
    case Output::State::moved: return "moved";
  }
  return "unknown";
}

namespace {

#ifndef NDEBUG
// A debug build stops at the caller's bug, where it is made, as an
// assertion would, naming the call and the state it met.
[[noreturn]] void stopOutOfTurn(const char* call, Output::State state) {
  std::string_view parts[] = {"BUG: Output::", call, "() called out of turn, in state ", stateName(state), "\n"};
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace

CopyResult OutputSteps::copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) {
  std::size_t got = from.readAt(offset, block, count);
  if (got < count) return CopyResult::shortRead;
  return write(block, count) ? CopyResult::copied : CopyResult::writeFailed;
}

Output::Output(std::unique_ptr<OutputSteps> steps, FileIdentity input, bool synced)
    : steps_(std::move(steps)), input_(input), synced_(synced), state_(State::prepared) {}

Output::Output(SystemError why) : state_(State::failed), error_(why) {}

Output::~Output() { drop(); }

Output::Output(Output&& other) noexcept
    : steps_(std::move(other.steps_)),
      input_(other.input_),
      synced_(other.synced_),
      state_(other.state_),
      error_(other.error_) {
  other.state_ = State::moved;
  other.error_ = {};
}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    drop();
    steps_ = std::move(other.steps_);
    input_ = other.input_;
    synced_ = other.synced_;
    state_ = other.state_;
    error_ = other.error_;
    other.state_ = State::moved;
    other.error_ = {};
  }
  return *this;
}

// The one discard of an output dropped unpublished; a failed one was
// discarded when it failed.
void Output::drop() {
  if (steps_ && (state_ == State::prepared || state_ == State::writing)) steps_->discard();
  steps_.reset();
}

bool Output::inTurn(State needed, const char* call) const {
  if (state_ == needed) return true;
  // A failed output is not out of turn: its refusals tell the failure.
  if (state_ == State::failed) return false;
#ifndef NDEBUG
  stopOutOfTurn(call, state_);
#else
  (void)call;
  return false;
#endif
}

EntryKind Output::entryKind() {
  return inTurn(State::prepared, "entryKind") ? steps_->entryKind() : EntryKind::none;
}

bool Output::leadsToInput() { return inTurn(State::prepared, "leadsToInput") && steps_->leadsTo(input_); }

SystemError Output::directoryAtTheName() const {
  return {nullptr, steps_ ? steps_->directoryAtTheNameError() : EISDIR};
}

bool Output::start(bool removeEarlier) {
  if (!inTurn(State::prepared, "start")) return false;
  if (!steps_->create()) return failed();
  state_ = State::writing;
  // Deleted only once the file that replaces it exists: an output that
  // cannot be made leaves the earlier one as it was.
  if (removeEarlier && !steps_->removeEntry()) return failed();
  return true;
}

bool Output::write(const char* data, std::size_t count) {
  if (!inTurn(State::writing, "write")) return false;
  return steps_->write(data, count) || failed();
}

CopyResult Output::copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) {
  if (!inTurn(State::writing, "copy")) return CopyResult::writeFailed;
  CopyResult result = steps_->copy(from, offset, count, block);
  if (result == CopyResult::shortRead) failedWith(from.lastError());
  if (result == CopyResult::writeFailed) failed();
  return result;
}

bool Output::finish() {
  if (!inTurn(State::writing, "finish")) return false;
  // On the disk before the name is given: else a crash of the system may
  // leave the name on fewer bytes.
  if (synced_ && !steps_->sync()) return failed();
  // The close reports what was not yet written (NFS reports its write-back
  // errors there), so it comes before the name.
  if (!steps_->close()) return failed();
  // Should the name have come to lead to the input meanwhile, it is not
  // taken from the input. Named where nothing stands, the name led to
  // nothing, and the look is left out: on some file systems (tmpfs) a look
  // at a name that does not exist takes the directory's lock.
  switch (steps_->publishWhereFree()) {
    case OutputSteps::Named::published: break;
    case OutputSteps::Named::failed: return failed();
    case OutputSteps::Named::taken:
      if (steps_->leadsTo(input_)) return failedWith(SystemError{});
      if (!steps_->publish()) return failed();
      break;
  }
  // The name is on the disk only once its directory is.
  if (synced_ && !steps_->syncName()) return failed();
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
