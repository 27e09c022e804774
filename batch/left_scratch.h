#pragma once

// The scratch files that earlier runs left beside the batch's outputs,
// where they were ended by what no program can catch (SIGKILL, the OOM
// killer, a node that lost its power) on a filesystem with no unnamed
// files. Each directory the batch writes in is looked through once, the
// first time an output of it is about to be written, so that a directory
// of 10,000 outputs costs one look and not 10,000; each output then takes
// the scratch files of its own name from what was found. Shared by the
// jobs.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"

namespace tamberlo::batch {

// A scratch file that was not removed, by the name the output's directory
// gives it, and why where a call failed.
struct ScratchLeftAlone {
  Bytes name;
  LeftScratch what = LeftScratch::unproven;
  SystemError why;
};

class LeftScratchFiles {
  struct Found;

 public:
  // One job's way to them: the directory it wrote in last is kept, so that
  // once its look has found nothing left, the job's next outputs there
  // pass without waiting for the other jobs.
  class Job {
   public:
    explicit Job(LeftScratchFiles& shared) : shared_(shared) {}
    // Before the output at place, named output, is written or found
    // finished: its scratch files that the directory held when the batch
    // first wrote there, each removed where its writer is provably gone;
    // the rest are added to leftAlone, removed to removed.
    void clearFor(FileSystem& files, const OutputPlace& place, BytesView output,
                  std::vector<ScratchLeftAlone>& leftAlone, std::vector<Bytes>& removed);

   private:
    LeftScratchFiles& shared_;
    Bytes directory_;
    std::shared_ptr<Found> found_;
  };

 private:
  struct Found {
    std::mutex lock;
    bool looked = false;
    // The scratch names, by the part of the output's name that they hold.
    std::map<Bytes, std::vector<Bytes>, std::less<>> byOutput;
    // Looked through, and nothing is left to take.
    std::atomic<bool> cleared{false};
  };

  std::mutex lock_;
  // By the directory part of the output names, which the batch spells one
  // way for one directory: beside the input as its name gives it, or below
  // the output directory.
  std::map<Bytes, std::shared_ptr<Found>, std::less<>> directories_;
};

}  // namespace tamberlo::batch
