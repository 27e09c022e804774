#include "platform/memory/file_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pattern.h"

namespace tamberlo {

namespace {

class MemorySearch final : public DirectorySearch {
 public:
  explicit MemorySearch(std::vector<unsigned> found) : found_(std::move(found)) {}
  unsigned attributes() const override { return found_[at_]; }
  bool next() override { return ++at_ < found_.size(); }

 private:
  std::vector<unsigned> found_;
  std::size_t at_ = 0;
};

class MemoryInputFile final : public InputFile {
 public:
  MemoryInputFile(std::shared_ptr<Bytes> data, const MemoryFaults& faults)
      : data_(std::move(data)), length_(data_->size()), faults_(faults) {}

  std::uint64_t length() const override { return length_; }

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override {
    std::uint64_t end = std::min<std::uint64_t>(data_->size(), faults_.readableUpTo);
    if (offset >= end) return 0;
    std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    std::memcpy(into, data_->data() + offset, got);
    return got;
  }

  const Bytes* data() const { return data_.get(); }

 private:
  std::shared_ptr<Bytes> data_;
  std::uint64_t length_;
  const MemoryFaults& faults_;
};

class MemoryOutputFile final : public OutputFile {
 public:
  MemoryOutputFile(std::map<Bytes, MemoryEntry>& entries, Bytes name, Bytes scratch,
                   const MemoryFaults& faults)
      : entries_(entries), name_(std::move(name)), scratch_(std::move(scratch)),
        data_(entries_[scratch_].data), faults_(faults) {}
  ~MemoryOutputFile() override {
    if (state_ != State::published) entries_.erase(scratch_);
  }

  bool write(const char* bytes, std::size_t count) override {
    if (state_ != State::writing || data_->size() + count > faults_.writableUpTo) return false;
    data_->append(bytes, count);
    return true;
  }

  bool close() override {
    if (state_ != State::writing) return state_ == State::closed || state_ == State::published;
    state_ = faults_.failClose ? State::failed : State::closed;
    return state_ == State::closed;
  }

  bool publish() override {
    if (state_ != State::closed) return false;
    state_ = State::failed;
    auto there = entries_.find(name_);
    if (faults_.failPublish || (there != entries_.end() && there->second.kind == EntryKind::directory)) {
      return false;
    }
    entries_[name_] = entries_[scratch_];
    entries_.erase(scratch_);
    state_ = State::published;
    return true;
  }

 private:
  enum class State { writing, closed, published, failed };

  std::map<Bytes, MemoryEntry>& entries_;
  Bytes name_;
  Bytes scratch_;
  std::shared_ptr<Bytes> data_;
  const MemoryFaults& faults_;
  State state_ = State::writing;
};

class MemoryOutputDirectory final : public OutputDirectory {
 public:
  MemoryOutputDirectory(MemoryFileSystem& files, Bytes name) : files_(files), name_(std::move(name)) {}

  EntryKind entryKind() override { return files_.entryKind(name_); }

  bool leadsTo(const InputFile& source) override {
    auto found = files_.entries.find(name_);
    return found != files_.entries.end() &&
           found->second.data.get() == static_cast<const MemoryInputFile&>(source).data();
  }

  std::unique_ptr<OutputFile> createFile() override {
    Bytes scratch(MemoryFileSystem::scratchPrefix);
    scratch.append(name_);
    if (files_.faults.failCreate || files_.entries.count(scratch) != 0) return nullptr;
    files_.entries[scratch] = MemoryEntry{};
    return std::make_unique<MemoryOutputFile>(files_.entries, name_, scratch, files_.faults);
  }

  bool removeEntry() override {
    auto found = files_.entries.find(name_);
    if (files_.faults.failRemove) return false;
    if (found == files_.entries.end()) return true;
    if (found->second.kind == EntryKind::directory) return false;
    files_.entries.erase(found);
    return true;
  }

 private:
  MemoryFileSystem& files_;
  Bytes name_;
};

}  // namespace

void MemoryFileSystem::addFile(BytesView name, BytesView data, unsigned attributes) {
  MemoryEntry entry;
  entry.attributes = attributes;
  entry.data = std::make_shared<Bytes>(data);
  entries[Bytes(name)] = entry;
}

void MemoryFileSystem::addDirectory(BytesView name) {
  MemoryEntry entry;
  entry.kind = EntryKind::directory;
  entry.attributes = attribute::directory;
  entry.regular = false;
  entries[Bytes(name)] = entry;
}

const Bytes* MemoryFileSystem::contents(BytesView name) const {
  auto found = entries.find(Bytes(name));
  if (found == entries.end() || !found->second.regular) return nullptr;
  return found->second.data.get();
}

std::unique_ptr<DirectorySearch> MemoryFileSystem::findFirst(BytesView pattern) {
  std::vector<unsigned> found;
  for (const auto& [name, entry] : entries) {
    if (matchesPattern(pattern, name)) found.push_back(entry.attributes);
  }
  if (found.empty()) return nullptr;
  return std::make_unique<MemorySearch>(std::move(found));
}

std::unique_ptr<InputFile> MemoryFileSystem::openForReading(BytesView name) {
  auto found = entries.find(Bytes(name));
  if (faults.failOpenForReading || found == entries.end() || !found->second.regular) return nullptr;
  return std::make_unique<MemoryInputFile>(found->second.data, faults);
}

EntryKind MemoryFileSystem::entryKind(BytesView name) const {
  auto found = entries.find(Bytes(name));
  return found == entries.end() ? EntryKind::none : found->second.kind;
}

std::unique_ptr<OutputDirectory> MemoryFileSystem::openOutputDirectory(BytesView name) {
  if (faults.failOpenDirectory) return nullptr;
  return std::make_unique<MemoryOutputDirectory>(*this, Bytes(name));
}

}  // namespace tamberlo
