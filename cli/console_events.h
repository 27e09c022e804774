#pragma once

// What happens to the file, drawn as tamberlo's console lines, and how it
// ended, drawn as its error line: every line of the walk and the copy has
// its home here.

#include "cli/console_out.h"
#include "riff/failure.h"
#include "riff/strip_events.h"

namespace tamberlo {

class ConsoleEvents final : public StripEvents {
 public:
  explicit ConsoleEvents(ConsoleOut& console) : console_(console) {}

  void waveHeaderFound() override;
  void chunkFound(const Field& id) override;
  void outputNamed(BytesView outputName) override;
  void copyStarted() override;
  void blockStarting(std::uint64_t readPosition, std::uint64_t copied) override;
  void completed() override;

  // The line of the failure that ends the run; name is the file name as the
  // run settled it.
  void showFailure(const Failure& failure, BytesView name);

 private:
  ConsoleOut& console_;
  // Positions are shown on the row, and a line that follows writes over
  // them from column 1.
  bool onPositionRow_ = false;
};

}  // namespace tamberlo
