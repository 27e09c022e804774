#pragma once

// Events as a test reads them: one short text each, in the order told.

#include <string>
#include <vector>

#include "riff/strip_events.h"

namespace tamberlo::test {

class RecordedEvents : public StripEvents {
 public:
  std::vector<std::string> told;

  void waveHeaderFound() override { told.push_back("WAVE"); }
  void chunkFound(const Field& id) override { told.push_back("chunk " + std::string(view(id))); }
  void outputNamed(BytesView outputName) override { told.push_back("output " + std::string(outputName)); }
  void copyStarted() override { told.push_back("copy"); }
  void blockStarting(std::uint64_t readPosition, std::uint64_t copied) override {
    told.push_back("block " + std::to_string(readPosition) + " " + std::to_string(copied));
  }
  void completed() override { told.push_back("completed"); }
};

}  // namespace tamberlo::test
