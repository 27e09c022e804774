#pragma once

// Which input each output of the batch belongs to. Two names can lead to
// one output (/x/a.wav and x/a.wav under --output-dir), and two names can
// be one file (a.wav and ./a.wav, or through a linked directory): an output
// is claimed by the first input that reaches it, so that no other input
// replaces it, and deletes it should it fail, and a file named twice is
// stripped once. Shared by the jobs.

#include <mutex>
#include <unordered_map>
#include <vector>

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

  // byName: outputs that two inputs can reach by two names, as under an
  // output directory; beside the inputs, an output's name is its input's
  // with the suffix, so that two inputs meet at one only when they are one
  // file, which its identity tells alone.
  explicit OutputClaims(bool byName = true) : byName_(byName) {}

  Answer claim(BytesView output, const FileIdentity& input);

 private:
  static std::uint64_t hashOf(const FileIdentity& key);
  struct NameHash {
    std::size_t operator()(BytesView name) const { return std::hash<BytesView>{}(name); }
  };
  // Shared by the jobs, which each take one a file: in parts, each with its
  // lock, an output's by its name and an input's by its identity, so that
  // the jobs seldom wait for one another; one part is locked at a time.
  static constexpr std::size_t parts = 64;
  struct Outputs {
    std::mutex lock;
    std::unordered_map<Bytes, FileIdentity, NameHash> taken;
  };
  // The identities seen, in a table of open addressing, as a batch adds
  // one for every file: most take one probe and no allocation.
  struct Inputs {
    std::mutex lock;
    std::vector<FileIdentity> slots;  // a slot not known is free
    std::size_t used = 0;
    // False when key was there already.
    bool insert(const FileIdentity& key, std::uint64_t hash);
  };
  bool byName_;
  Outputs outputs_[parts];
  Inputs inputs_[parts];
};

}  // namespace tamberlo::batch
