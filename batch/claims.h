#pragma once

// Which input each output of the batch belongs to. Two names can lead to
// one output (/x/a.wav and x/a.wav under --output-dir), and two names can
// be one file (a.wav and ./a.wav, or through a linked directory): an output
// is claimed by the first input that reaches it, so that no other input
// replaces it, and deletes it should it fail, and a file named twice is
// stripped once. Shared by the jobs.

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/bytes.h"
#include "platform/input_file.h"

namespace tamberlo::batch {

class OutputClaims {
 public:
  enum class Answer {
    claimed,         // the output is this input's
    sameInput,       // this file has come under another name already
    anotherInputs,   // another input has this output
  };

  Answer claim(BytesView output, const FileIdentity& input);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // Shared by the jobs, which each take one a file: in parts, each with its
  // lock, an input's by its identity and an output's by its name, so that
  // the jobs seldom wait for one another. Both parts are locked at once.
  static constexpr std::size_t parts = 16;
  struct Inputs {
    std::mutex lock;
    std::set<Key> seen;
  };
  struct Outputs {
    std::mutex lock;
    std::map<Bytes, FileIdentity, std::less<>> taken;
  };
  Inputs inputs_[parts];
  Outputs outputs_[parts];
};

}  // namespace tamberlo::batch
