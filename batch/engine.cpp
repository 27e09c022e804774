#include "batch/engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <new>
#include <thread>
#include <vector>

namespace tamberlo::batch {

namespace {

using Clock = std::chrono::steady_clock;

// The memory kept free for the jobs' files when threads are made: some for
// the batch, and for each job far more than one file of it takes at once.
constexpr std::size_t roomForBatch = 16 * 1024 * 1024;
constexpr std::size_t roomForEachJob = 512 * 1024;

// What the progress line needs to know of a job while it runs.
struct JobState {
  std::atomic<std::uint32_t> copied{0};
};

Bytes megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

Bytes duration(double seconds) {
  char text[32];
  auto whole = static_cast<unsigned long long>(seconds + 0.5);
  if (whole >= 3600) std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  else std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  return text;
}

// "3/10 files, 12.0/45.5 MB, 98.2 MB/s, 0:02 left", the totals where they
// are known.
Bytes progressLine(const Tally& tally, std::uint64_t filesTotal, bool filesKnown, double bytesDone,
                   std::optional<std::uint64_t> bytesTotal, double seconds) {
  std::uint64_t done = tally.stripped + tally.failed + tally.skipped;
  Bytes line = std::to_string(done);
  if (filesKnown) {
    line += '/';
    line += std::to_string(filesTotal);
  }
  line += " files, ";
  if (bytesTotal) {
    Bytes total = megabytes(static_cast<double>(*bytesTotal));
    Bytes done = megabytes(bytesDone);
    line.append(done, 0, done.size() - 3);
    line += '/';
    line += total;
  } else {
    line += megabytes(bytesDone);
  }
  double rate = seconds > 0 ? bytesDone / seconds : 0;
  line += ", ";
  line += megabytes(rate);
  line += "/s";
  if (bytesTotal && filesKnown && rate > 0 && static_cast<double>(*bytesTotal) >= bytesDone) {
    line += ", ";
    line += duration((static_cast<double>(*bytesTotal) - bytesDone) / rate);
    line += " left";
  }
  return line;
}

}  // namespace

unsigned jobsFor(unsigned asked, std::uint64_t names, std::optional<unsigned long> descriptorsFree) {
  unsigned jobs = asked > 0 ? asked : 1;
  if (names > 0 && names < jobs) jobs = static_cast<unsigned>(names);
  if (descriptorsFree) {
    unsigned long free = *descriptorsFree;
    unsigned long room = free > descriptorsSpare ? (free - descriptorsSpare) / descriptorsPerJob : 0;
    if (room < jobs) jobs = room > 0 ? static_cast<unsigned>(room) : 1;
  }
  return jobs;
}

bool runBatch(const Batch& batch, Names& names, Report& report) {
  const Clock::time_point start = Clock::now();
  std::vector<JobState> states(batch.jobs);
  std::atomic<unsigned> running{batch.jobs};
  OutputClaims claims(batch.settings.outputDirectory.has_value());
  LeftScratchFiles leftScratch;
  std::mutex doneLock;
  std::condition_variable allDone;

  auto work = [&](JobState& state) {
    // A job's file system serves its files one after another: each failure
    // carries its reason from the call that failed, so nothing of one file
    // is carried into the next.
    std::unique_ptr<FileSystem> files = batch.makeFiles();
    LeftScratchFiles::Job scratch(leftScratch);
    while (std::optional<Bytes> name = names.next()) {
      state.copied.store(0, std::memory_order_relaxed);
      FileResult result = runJob(*files, *name, batch.settings, &claims, &state.copied, &scratch);
      state.copied.store(0, std::memory_order_relaxed);
      report.fileDone(result);
    }
    std::lock_guard<std::mutex> held(doneLock);
    if (--running == 0) allDone.notify_all();
  };

  // The total of the names on the command line, found before the jobs
  // begin, and the first line drawn then, so that a batch shorter than one
  // redraw still shows what it was given; a list's names are known only
  // once it has been read.
  std::optional<std::uint64_t> bytesTotal;
  auto drawProgress = [&] {
    Tally tally = report.tally();
    double bytesDone = static_cast<double>(tally.bytes);
    for (const JobState& state : states) bytesDone += static_cast<double>(state.copied.load(std::memory_order_relaxed));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.drawProgress(progressLine(tally, names.known(), names.allKnown(), bytesDone, bytesTotal, seconds),
                        batch.terminalColumns ? batch.terminalColumns() : 0);
  };
  if (report.showsProgress()) {
    if (names.allKnown() && batch.sizeOf) {
      std::uint64_t total = 0;
      for (const Bytes& name : batch.sizedNames) total += batch.sizeOf(name).value_or(0);
      bytesTotal = total;
    }
    drawProgress();
  }

  // A thread the system cannot give (its address space or its thread limit
  // used up, as -j 1024 on a 32-bit system or under ulimit -v) leaves the
  // jobs that could be had; with none at all, the batch runs in this thread.
  // Nor is a thread made that would leave the jobs no room for their own
  // memory: each file's buffers, names and reports are had as it goes.
  // The room is tried for all the jobs at once, before any runs, and for
  // each thread only where it is short: memory given back while jobs run
  // makes the system stop each of them to flush its view of it.
  auto roomFor = [](std::size_t jobs) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[roomForBatch + jobs * roomForEachJob]) != nullptr;
  };
  const bool roomForAll = roomFor(batch.jobs);
  std::vector<std::thread> threads;
  threads.reserve(batch.jobs);
  for (JobState& state : states) {
    if (!roomForAll && !roomFor(threads.size() + 1)) break;
    try {
      threads.emplace_back(work, std::ref(state));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> held(doneLock);
    running -= batch.jobs - static_cast<unsigned>(threads.size());
  }
  if (threads.empty()) {
    running = 1;
    work(states.front());
  }

  if (report.showsProgress()) {
    std::unique_lock<std::mutex> held(doneLock);
    while (running > 0) {
      if (allDone.wait_for(held, std::chrono::milliseconds(200)) == std::cv_status::timeout) {
        if (running == 0) break;
        held.unlock();
        drawProgress();
        held.lock();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  // The names behind a failed read of the list were never seen, so the
  // batch cannot have done all it was asked.
  if (names.listFailed() && batch.listFailureLine) report.batchFailed(batch.listFailureLine(names.listError()));
  report.finish(Clock::now() - start);
  return !report.anyFailed();
}

}  // namespace tamberlo::batch
