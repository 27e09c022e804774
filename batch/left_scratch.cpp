/*
 * Removes the scratch files that belong to one output, from a record shared by all jobs that write
 * in the same directory. clearFor() finds the record under the map's lock, takes the output's
 * names out of it under the record's own lock, and removes the files with neither held.
 */
#include "batch/left_scratch.h"

#include "platform/scratch_name.h"

namespace tamberlo::batch {

void LeftScratchFiles::Job::clearFor(FileSystem& files, const OutputPlace& place, BytesView output,
                                     std::vector<ScratchLeftAlone>& leftAlone, std::vector<Bytes>& removed) {
  // The slash stays with the directory, so "out/a.wav" gives "out/" and "a.wav", and directory
  // plus name is a path again.
  std::size_t slash = output.rfind('/');
  BytesView directory = slash == BytesView::npos ? BytesView() : output.substr(0, slash + 1);
  BytesView leaf = slash == BytesView::npos ? output : output.substr(slash + 1);
  // The null check matters for an output without a slash: its directory is empty, as directory_ is
  // at first, so the comparison alone would leave found_ null.
  if (!found_ || directory_ != directory) {
    std::lock_guard<std::mutex> held(shared_.lock_);
    auto at = shared_.directories_.find(directory);
    if (at == shared_.directories_.end()) {
      at = shared_.directories_.emplace(Bytes(directory), std::make_shared<Found>()).first;
    }
    found_ = at->second;
    directory_ = Bytes(directory);
  }
  Found* found = found_.get();
  if (found->cleared.load(std::memory_order_acquire)) return;
  std::vector<Bytes> mine;
  {
    // The other jobs of this directory wait for its one look.
    std::lock_guard<std::mutex> held(found->lock);
    if (!found->looked) {
      found->looked = true;
      for (Bytes& name : files.scratchNamesBeside(place)) {
        // Relies on every name listed here having an owner part. The key is copied from it before
        // push_back moves the name.
        BytesView owner = *scratchOwnerPartOfName(name);
        found->byOutput[Bytes(owner)].push_back(std::move(name));
      }
    }
    if (found->byOutput.empty()) {
      found->cleared.store(true, std::memory_order_release);
      return;
    }
    auto at = found->byOutput.find(scratchOwnerPart(leaf));
    if (at == found->byOutput.end()) return;
    // Each output is written once in a batch: its names are taken.
    mine = std::move(at->second);
    found->byOutput.erase(at);
    // Pairs with the acquire load above, which lets later calls return without the lock.
    if (found->byOutput.empty()) found->cleared.store(true, std::memory_order_release);
  }
  for (const Bytes& name : mine) {
    OutputPlace scratch = place;
    const Bytes path = Bytes(directory) + name;
    scratch.name = place.directory ? BytesView(name) : BytesView(path);
    LeftScratchAnswer answer = files.removeLeftScratch(scratch);
    if (answer.what == LeftScratch::removed) removed.push_back(path);
    if (answer.what == LeftScratch::live || answer.what == LeftScratch::unproven) {
      leftAlone.push_back({path, answer.what, answer.why});
    }
  }
}

}  // namespace tamberlo::batch
