#include "batch/left_scratch.h"

#include "platform/scratch_name.h"

namespace tamberlo::batch {

void LeftScratchFiles::clearFor(FileSystem& files, const OutputPlace& place, BytesView output,
                                std::vector<ScratchLeftAlone>& leftAlone, std::vector<Bytes>& removed) {
  std::size_t slash = output.rfind('/');
  BytesView directory = slash == BytesView::npos ? BytesView() : output.substr(0, slash + 1);
  BytesView leaf = slash == BytesView::npos ? output : output.substr(slash + 1);
  std::shared_ptr<Found> found;
  {
    std::lock_guard<std::mutex> held(lock_);
    auto at = directories_.find(directory);
    if (at == directories_.end()) at = directories_.emplace(Bytes(directory), std::make_shared<Found>()).first;
    found = at->second;
  }
  std::vector<Bytes> mine;
  {
    // The other jobs of this directory wait for its one look.
    std::lock_guard<std::mutex> held(found->lock);
    if (!found->looked) {
      found->looked = true;
      for (Bytes& name : files.scratchNamesBeside(place)) {
        BytesView owner = *scratchOwnerPartOfName(name);
        found->byOutput[Bytes(owner)].push_back(std::move(name));
      }
    }
    if (found->byOutput.empty()) return;
    auto at = found->byOutput.find(scratchOwnerPart(leaf));
    if (at == found->byOutput.end()) return;
    // Each output is written once in a batch: its names are taken.
    mine = std::move(at->second);
    found->byOutput.erase(at);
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
