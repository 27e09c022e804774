/*
 * Plays a POSIX file system on one ordered map from full names to entries, with failures injected
 * on request. Lookups take a name apart at its last slash and follow links to an entry; an entry's
 * bytes sit in a MemoryFile held by shared pointer, so an open input keeps them after its entry is
 * deleted or replaced. An output adds a scratch entry, appends to it and then puts the same
 * MemoryFile under the final name. Inputs and outputs refer back to the file system's faults and
 * entries, so the file system must outlive both.
 */
#include "platform/memory/file_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pattern.h"
#include "platform/scratch_name.h"

namespace tamberlo {

namespace {

using Kind = MemoryEntry::Kind;

// The directory part of a name, without its last slash ("" for the current
// directory), and its last part.
struct Split {
  Bytes directory;
  Bytes leaf;
};

// "a/b/c" gives "a/b" and "c", and "c" gives "" and "c". For "/c" the slash itself is kept as the
// directory, so that the root stays distinct from the current directory.
Split split(BytesView name) {
  std::size_t slash = name.rfind('/');
  if (slash == BytesView::npos) return {Bytes(), Bytes(name)};
  return {Bytes(name.substr(0, slash == 0 ? 1 : slash)), Bytes(name.substr(slash + 1))};
}

// name in the directory of that name ("" for the current one).
Bytes joined(BytesView directory, BytesView name) {
  // Undoes split(): the current directory adds no prefix, so "" and "c" give "c" and not "/c",
  // which would be a name in the root.
  if (directory.empty()) return Bytes(name);
  Bytes at(directory);
  // The root already ends in its slash: "/" and "c" give "/c", the form under which entries are
  // looked up.
  if (at != "/") at.push_back('/');
  return at.append(name);
}

// A directory as the fake holds it: by its name, every link resolved.
class MemoryDirectory final : public Directory {
 public:
  explicit MemoryDirectory(Bytes name) : name(std::move(name)) {}
  const Bytes name;
};

// The cast is unchecked: directory must have come from openDirectory() or directoriesBelow() of a
// MemoryFileSystem.
const Bytes& nameOf(const Directory& directory) { return static_cast<const MemoryDirectory&>(directory).name; }

// The address of the shared MemoryFile stands in for an inode number. Entries that share one
// MemoryFile therefore count as the same file, and a published output keeps the identity it had
// under its scratch name. An address can be used again once the MemoryFile is freed; an open input
// prevents that by holding its share.
FileIdentity identityOf(const MemoryEntry& file) {
  return {true, 1, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file.file.get()))};
}

// As the POSIX search reports what an entry leads to.
unsigned attributesOf(const MemoryEntry* entry) {
  if (!entry) return attribute::system;  // a link that leads nowhere
  switch (entry->kind) {
    case Kind::directory: return attribute::directory;
    case Kind::file: return entry->attributes;
    // What remains here is a FIFO, device or socket: the callers pass what resolve() returned, and
    // that is not a link.
    default: return attribute::system;
  }
}

// Stands on the first match from the start, so found must not be empty. With two matches next()
// answers true and then false, after which attributes() would read past the end.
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
  // Length, identity and date are taken once, at opening, while readAt() looks at the bytes as
  // they are at each call. A file that shrinks afterwards shows up as a short read against the
  // length reported. The initializers read file_, which must stay declared before the others.
  MemoryInputFile(const MemoryEntry& file, MemoryFaults& faults)
      : file_(file.file),
        length_(file_->bytes.size()),
        identity_(identityOf(file)),
        modified_(file_->modified),
        faults_(faults) {}

  std::uint64_t length() const override { return length_; }

  // Delivers what lies before both the end of the file and the nearer fault. With 10 bytes, a
  // fault at 6, offset 4 and count 8, end is 6, so 2 bytes are copied and the fault's error is
  // set. Without the fault 6 bytes are copied, and the error number is 0.
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override {
    if (int error = faults_.due(MemoryCall::read)) {
      error_ = {"pread", error};
      return 0;
    }
    const Bytes& bytes = file_->bytes;
    // Whichever fault comes first, every file's or this file's own.
    bool ownFault = file_->readableUpTo < faults_.readableUpTo;
    // When both offsets are equal, the fault for every file counts, and its readError is the one
    // reported.
    std::uint64_t readable = ownFault ? file_->readableUpTo : faults_.readableUpTo;
    std::uint64_t end = std::min<std::uint64_t>(bytes.size(), readable);
    // The offset is compared first because end - offset is unsigned and would wrap to a huge count
    // for an offset past the end.
    std::size_t got = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    if (got > 0) std::memcpy(into, bytes.data() + offset, got);
    // Stopping before the file's real size means a fault; stopping at it is a plain end of file,
    // told by error number 0. A full read leaves the earlier error as it was.
    if (got < count) error_ = {"pread", end < bytes.size() ? (ownFault ? file_->readError : faults_.readError) : 0};
    return got;
  }

  FileIdentity identity() const override { return identity_; }
  FileTime modified() const override { return modified_; }

 private:
  // A share of the bytes, as an open descriptor holds an inode: deleting or replacing the entry
  // does not disturb this input.
  std::shared_ptr<MemoryFile> file_;
  std::uint64_t length_;
  FileIdentity identity_;
  FileTime modified_;
  // A reference and not a copy, so a fault set after the file was opened still strikes its later
  // reads.
  MemoryFaults& faults_;
};

}  // namespace

// The steps of an output, on the entries of the file system that made it.
class MemoryOutput final : public OutputSteps {
 public:
  MemoryOutput(MemoryFileSystem& files, Bytes name, Split parts)
      : files_(files), name_(std::move(name)), parts_(std::move(parts)) {}

  EntryKind entryKind() override { return files_.entryKind(name_); }

  // Links are followed, so an output name that is a link to the input counts as the input. An
  // identity that is not known matches nothing.
  bool leadsTo(const FileIdentity& file) override {
    const MemoryEntry* entry = files_.resolve(name_);
    return entry && entry->kind == Kind::file && file.known && identityOf(*entry) == file;
  }

  // Every refusal comes before the first change, so a failed create leaves no scratch entry, and
  // the discard that follows finds scratch_ empty.
  bool create() override {
    // The countdown is asked before the standing fault, here and in the other steps, so a call is
    // counted even when the standing fault would fail it anyway.
    if (int error = files_.faults.due(MemoryCall::create)) return fail("openat", error);
    if (files_.faults.failCreate) return fail("openat", files_.faults.failCreate);
    if (!directoryWritable()) return fail("openat", EACCES);
    // The portable rule for the name, with digits that differ from one
    // output to the next.
    Bytes scratch = parts_.directory.empty() ? Bytes() : parts_.directory + "/";
    // The count is raised first, so the first output uses 1. Multiplying by an odd number modulo
    // 2^64 gives different counts different results.
    scratch.append(scratchName(parts_.leaf, ++files_.scratchCount_ * 0x9E3779B97F4A7C15ULL, directoryEntryRoom));
    MemoryEntry made;
    made.file->modified = files_.clock;
    // While this is set, removeLeftScratch() answers live for the entry and does not delete it
    // under its writer.
    made.writerLocked = true;
    files_.entries[scratch] = made;
    files_.scratchFiles_.insert(scratch);
    // Set last: a scratch_ that is not empty means there is an entry for forget() to erase.
    scratch_ = std::move(scratch);
    return true;
  }

  // Deletes the entry at the name itself; where that is a link, its target stays. A name with
  // nothing at it succeeds even in a directory that cannot be written, since that is checked only
  // afterwards.
  bool removeEntry() override {
    if (int error = files_.faults.due(MemoryCall::removeEntry)) return fail("unlinkat", error);
    if (files_.faults.failRemove) return fail("unlinkat", files_.faults.failRemove);
    auto found = files_.entries.find(name_);
    // Gone meanwhile: as good as deleted.
    if (found == files_.entries.end()) return true;
    if (found->second.kind == Kind::directory) return fail("unlinkat", EISDIR);
    if (!directoryWritable()) return fail("unlinkat", EACCES);
    if (found->second.removeError) return fail("unlinkat", found->second.removeError);
    files_.entries.erase(found);
    return true;
  }

  // Needs a create() that succeeded: at() throws when the scratch entry is not there.
  bool write(const char* bytes, std::size_t count) override {
    if (int error = files_.faults.due(MemoryCall::write)) return fail("write", error);
    Bytes& data = files_.entries.at(scratch_).file->bytes;
    // A write that would pass the limit is refused whole. With a limit of 10 and 8 bytes held, 3
    // more fail and the 8 stay; 2 more still fit.
    if (data.size() + count > files_.faults.writableUpTo) return fail("write", files_.faults.writeError);
    data.append(bytes, count);
    files_.entries.at(scratch_).file->modified = files_.clock;
    return true;
  }

  // The bytes are in the shared MemoryFile as soon as write() returns, so a flush has nothing to
  // do but report its faults.
  bool sync() override {
    if (int error = files_.faults.due(MemoryCall::sync)) return fail("fsync", error);
    return !files_.faults.failSync || fail("fsync", files_.faults.failSync);
  }

  // The scratch entry keeps its writer's lock through the close; publish() clears it on the entry
  // that takes the name.
  bool close() override {
    if (int error = files_.faults.due(MemoryCall::close)) return fail("close", error);
    return !files_.faults.failClose || fail("close", files_.faults.failClose);
  }

  // Acts as a rename does: whatever stands at the name is replaced, and a link there is replaced
  // itself, with its target untouched. Only a directory is refused.
  bool publish() override {
    if (int error = files_.faults.due(MemoryCall::publish)) return fail("renameat", error);
    if (files_.faults.failPublish) return fail("renameat", files_.faults.failPublish);
    if (!directoryWritable()) return fail("renameat", EACCES);
    if (files_.entryKind(name_) == EntryKind::directory) return fail("renameat", EISDIR);
    // The copied entry shares the scratch entry's MemoryFile, so no bytes are copied. Adding a key
    // to a std::map leaves references to its other entries valid.
    MemoryEntry& published = files_.entries[name_] = files_.entries.at(scratch_);
    published.writerLocked = false;
    named_ = published.file;
    // Must follow the copy, because it erases the scratch entry. It also empties scratch_, so a
    // discard after a failed syncName() has nothing left to erase.
    forget();
    return true;
  }

  // A name that cannot be flushed is taken back from the file, as the POSIX
  // one takes it.
  bool syncName() override {
    // Shares its countdown with sync(): for one synced output, failNth(MemoryCall::sync, 2, EIO)
    // lets the flush of the file pass and fails this one.
    int error = files_.faults.due(MemoryCall::sync);
    if (!error) error = files_.faults.failSync;
    if (!error) return true;
    auto found = files_.entries.find(name_);
    // Compared by MemoryFile, so that an entry someone else has put at the name meanwhile is left
    // alone.
    if (found != files_.entries.end() && found->second.kind == Kind::file && found->second.file == named_) {
      files_.entries.erase(found);
    }
    return fail("fsync", error);
  }

  // A directory that cannot be written keeps the scratch file, as the
  // system's would.
  void discard() override {
    if (directoryWritable()) forget();
  }

 private:
  // Looked up at each step, so a test can change the flag between two steps of one output. The
  // current directory has no entry to carry the flag and counts as writable.
  bool directoryWritable() const {
    const MemoryEntry* directory = parts_.directory.empty() ? nullptr : files_.resolve(parts_.directory);
    return !directory || directory->writable;
  }

  // May be called repeatedly: the first call clears scratch_, and later ones return at once.
  void forget() {
    if (scratch_.empty()) return;
    files_.entries.erase(scratch_);
    files_.scratchFiles_.erase(scratch_);
    scratch_.clear();
  }

  MemoryFileSystem& files_;
  Bytes name_;
  Split parts_;
  // Full name of the scratch entry; empty before create() and again after forget().
  Bytes scratch_;
  std::shared_ptr<MemoryFile> named_;  // the file given the name, once it is
};

// For "a/b/c" adds "a" and then "a/b". The search starts at the second character, so the root's
// slash in "/a/b" makes no entry with an empty name. An entry already there is kept as it is,
// whatever its kind and flags.
void MemoryFileSystem::addParents(BytesView name) {
  for (std::size_t slash = name.find('/', 1); slash != BytesView::npos; slash = name.find('/', slash + 1)) {
    Bytes parent(name.substr(0, slash));
    if (entries.count(parent) == 0) {
      MemoryEntry directory;
      directory.kind = Kind::directory;
      entries[parent] = directory;
    }
  }
}

// An earlier entry at the name is replaced along with its faults and flags. Inputs open on it keep
// the old MemoryFile.
void MemoryFileSystem::addFile(BytesView name, BytesView data, unsigned attributes) {
  addParents(name);
  MemoryEntry entry;
  entry.attributes = attributes;
  entry.file = std::make_shared<MemoryFile>();
  entry.file->bytes = Bytes(data);
  entry.file->modified = clock;
  entries[Bytes(name)] = entry;
}

void MemoryFileSystem::addDirectory(BytesView name) {
  addParents(name);
  MemoryEntry entry;
  entry.kind = Kind::directory;
  entries[Bytes(name)] = entry;
}

void MemoryFileSystem::addSpecial(BytesView name) {
  addParents(name);
  MemoryEntry entry;
  entry.kind = Kind::special;
  entries[Bytes(name)] = entry;
}

// The target is later looked up as a name from the current directory, not from the link's own: a
// link "a/b" to "c" leads to "c" and not to "a/c".
void MemoryFileSystem::addLink(BytesView name, BytesView target) {
  addParents(name);
  MemoryEntry entry;
  entry.kind = Kind::link;
  entry.target = Bytes(target);
  entries[Bytes(name)] = entry;
}

const MemoryEntry* MemoryFileSystem::resolve(BytesView name, int* error) const {
  Bytes at(name);
  // Also steers the loop, which goes on only while this is ELOOP. Any other error ends it, and
  // running out of turns leaves the right error in place.
  int why = ELOOP;
  // As many links as the system follows before it gives up.
  for (int links = 0; links < 40 && why == ELOOP; ++links) {
    // The root is always there, as the current directory is.
    static const MemoryEntry root = [] {
      MemoryEntry directory;
      directory.kind = Kind::directory;
      return directory;
    }();
    // Has to come before the split: the directory part of "/" is "/" again, and the recursion
    // below would not end.
    if (at == "/") return &root;
    Split parts = split(at);
    if (!parts.directory.empty()) {
      const MemoryEntry* directory = resolve(parts.directory, &why);
      if (directory && directory->kind != Kind::directory) why = ENOTDIR;
      // The null pointer is tested as well as the code, since a directory lost in a ring of links
      // comes back with ELOOP, which alone would let the loop go on.
      if (!directory || why == ENOTDIR) break;
      why = ELOOP;
    }
    auto found = entries.find(at);
    if (found == entries.end()) {
      why = ENOENT;
    } else if (found->second.kind != Kind::link) {
      return &found->second;
    } else {
      // One turn of the loop is spent on each link, so links that lead to each other end in ELOOP.
      at = found->second.target;
    }
  }
  if (error) *error = why;
  return nullptr;
}

// The pointer holds no share of the bytes: it is good only while an entry or an open input still
// keeps that MemoryFile.
const Bytes* MemoryFileSystem::contents(BytesView name) const {
  const MemoryEntry* entry = resolve(name);
  return entry && entry->kind == Kind::file ? &entry->file->bytes : nullptr;
}

// A link to a directory is reported as other, which is why publish() can replace it.
EntryKind MemoryFileSystem::entryKind(BytesView name) const {
  auto found = entries.find(Bytes(name));
  if (found == entries.end()) return EntryKind::none;
  return found->second.kind == Kind::directory ? EntryKind::directory : EntryKind::other;
}

std::unique_ptr<DirectorySearch> MemoryFileSystem::findFirst(BytesView pattern) {
  if (!hasWildcard(pattern)) {
    int why = 0;
    const MemoryEntry* entry = resolve(pattern, &why);
    if (!entry) return failing({"fstatat", why}, nullptr);
    return std::make_unique<MemorySearch>(std::vector<unsigned>{attributesOf(entry)});
  }
  // Wildcards act in the last part, as the POSIX search takes them: the
  // directory is taken as named, and a * or ? never stands for a /.
  Split parts = split(pattern);
  if (!parts.directory.empty()) {
    int why = 0;
    const MemoryEntry* directory = resolve(parts.directory, &why);
    if (!directory) return failing({"openat", why}, nullptr);
    if (directory->kind != Kind::directory) return failing({"openat", ENOTDIR}, nullptr);
  }
  std::vector<unsigned> found;
  // Every directory holds . and .., which a pattern may match like any name.
  for (BytesView dots : {BytesView("."), BytesView("..")}) {
    if (matchesPattern(parts.leaf, dots)) found.push_back(attribute::directory);
  }
  for (const auto& [name, entry] : entries) {
    Split entryParts = split(name);
    if (entryParts.directory != parts.directory || !matchesPattern(parts.leaf, entryParts.leaf)) continue;
    // Resolved by name so that a link reports what it leads to; one that leads nowhere gives null,
    // which attributesOf() takes.
    found.push_back(attributesOf(resolve(name)));
  }
  if (found.empty()) return failing({nullptr, ENOENT}, nullptr);
  return std::make_unique<MemorySearch>(std::move(found));
}

std::unique_ptr<InputFile> MemoryFileSystem::openForReading(BytesView name) {
  if (int error = faults.due(MemoryCall::openForReading)) return failing({"openat", error}, nullptr);
  if (faults.failOpenForReading) return failing({"openat", faults.failOpenForReading}, nullptr);
  int why = 0;
  const MemoryEntry* entry = resolve(name, &why);
  if (!entry) return failing({"openat", why}, nullptr);
  // Asked before the kind, so a directory with an openError reports that error and not EISDIR.
  if (entry->openError) return failing({"openat", entry->openError}, nullptr);
  // No call is named, because POSIX lets a directory be opened for reading: the refusal is of its
  // kind, not a failed openat.
  if (entry->kind == Kind::directory) return failing({nullptr, EISDIR}, nullptr);
  if (entry->kind != Kind::file) return failing({nullptr, EINVAL}, nullptr);
  return std::make_unique<MemoryInputFile>(*entry, faults);
}

// Only checks and changes no entry; the scratch file is made when the output's create() runs. The
// order of the checks decides which error is reported when several apply.
Output MemoryFileSystem::prepareOutput(BytesView name, const FileIdentity& input) {
  if (int error = faults.due(MemoryCall::openDirectory)) return Output(SystemError{"openat", error});
  if (faults.failOpenDirectory) return Output(SystemError{"openat", faults.failOpenDirectory});
  Split parts = split(name);
  if (parts.leaf.find('\0') != Bytes::npos) return Output(SystemError{nullptr, EINVAL});
  if (!parts.directory.empty()) {
    int why = 0;
    const MemoryEntry* directory = resolve(parts.directory, &why);
    if (!directory) return Output(SystemError{"openat", why});
    if (directory->kind != Kind::directory) return Output(SystemError{"openat", ENOTDIR});
  }
  if (parts.leaf.size() > directoryEntryRoom) return Output(SystemError{"fstatat", ENAMETOOLONG});
  return Output(std::make_unique<MemoryOutput>(*this, Bytes(name), std::move(parts)), input, syncsOutputs());
}

// Walks the name part by part, with resolved holding the link-free name so far. Take "a/l/x" where
// "a/l" is a link to "b": after "a", the link turns the name into "b/x", the walk starts over, and
// the answer is "b/x" if both are directories.
std::optional<Bytes> MemoryFileSystem::directoryName(BytesView name, int* error) const {
  int ignored = 0;
  int& why = error ? *error : ignored;
  // As many links as the system follows before it gives up.
  Bytes at(name);
  for (int links = 0; links < 40; ++links) {
    // An empty name is an error, as in POSIX; the current directory is asked for as ".", whose
    // answer is the empty name.
    if (at.empty()) {
      why = ENOENT;
      return std::nullopt;
    }
    Bytes resolved = at[0] == '/' ? "/" : "";
    bool followed = false;
    std::size_t start = 0;
    while (start < at.size() && !followed) {
      std::size_t slash = at.find('/', start);
      if (slash == Bytes::npos) slash = at.size();
      BytesView part = BytesView(at).substr(start, slash - start);
      start = slash + 1;
      // Repeated slashes and "." add nothing: "a//./b" comes out as "a/b".
      if (part.empty() || part == ".") continue;
      Bytes next = joined(resolved, part);
      auto found = entries.find(next);
      if (found == entries.end()) {
        why = ENOENT;
        return std::nullopt;
      }
      if (found->second.kind == Kind::link) {
        // Taken again from the start, with the link's target in its place.
        Bytes rest = start < at.size() ? at.substr(start) : Bytes();
        // rest had to be copied out first. part is a view into at and must not be used after this
        // assignment.
        at = found->second.target;
        if (!rest.empty()) at.append(1, '/').append(rest);
        followed = true;
      } else if (found->second.kind != Kind::directory) {
        why = ENOTDIR;
        return std::nullopt;
      } else {
        resolved = std::move(next);
      }
    }
    // A whole walk without a link is the answer; otherwise the next turn walks the rewritten name.
    if (!followed) return resolved;
  }
  why = ELOOP;
  return std::nullopt;
}

std::unique_ptr<Directory> MemoryFileSystem::openDirectory(BytesView name) {
  int why = 0;
  std::optional<Bytes> real = directoryName(name, &why);
  if (!real) return failing({"openat", why}, nullptr);
  return std::make_unique<MemoryDirectory>(std::move(*real));
}

// Goes down one part at a time and makes the directories that are missing. When a part is refused,
// those made before it stay.
std::unique_ptr<Directory> MemoryFileSystem::directoriesBelow(const Directory& base, BytesView relative) {
  if (relative.find('\0') != BytesView::npos) return failing({nullptr, ENOENT}, nullptr);
  Bytes at = nameOf(base);
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    BytesView part = relative.substr(0, slash);
    relative.remove_prefix(slash == BytesView::npos ? relative.size() : slash + 1);
    // ".." would climb out of base. An empty part refuses "/a" and "a//b", while "a/" passes
    // because nothing is left after its slash.
    if (part.empty() || part == "." || part == "..") return failing({nullptr, EINVAL}, nullptr);
    Bytes next = joined(at, part);
    auto found = entries.find(next);
    if (found == entries.end()) {
      // The current directory has no entry and so nothing that could forbid making one in it.
      const MemoryEntry* parent = at.empty() ? nullptr : resolve(at);
      if (parent && !parent->writable) return failing({"mkdirat", EACCES}, nullptr);
      addDirectory(next);
    } else if (found->second.kind != Kind::directory) {
      // A link is entered never, a file cannot be.
      return failing({"openat", ENOTDIR}, nullptr);
    }
    at = std::move(next);
  }
  return std::make_unique<MemoryDirectory>(std::move(at));
}

Output MemoryFileSystem::prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) {
  if (int error = faults.due(MemoryCall::openDirectory)) return Output(SystemError{"openat", error});
  if (faults.failOpenDirectory) return Output(SystemError{"openat", faults.failOpenDirectory});
  // The length is given because the literal would otherwise end at its NUL, and only the slash
  // would be looked for.
  if (leaf.find_first_of(BytesView("/\0", 2)) != BytesView::npos) return Output(SystemError{nullptr, EINVAL});
  const Bytes& at = nameOf(directory);
  auto found = entries.find(at);
  // The directory is held by name alone, so it is looked up again in case it was removed or
  // replaced. The current directory and the root need no entry in the map.
  if (!at.empty() && at != "/" && (found == entries.end() || found->second.kind != Kind::directory)) {
    return Output(SystemError{"openat", ENOENT});
  }
  if (leaf.size() > directoryEntryRoom) return Output(SystemError{"fstatat", ENAMETOOLONG});
  return Output(std::make_unique<MemoryOutput>(*this, joined(at, leaf), Split{at, Bytes(leaf)}), input, syncsOutputs());
}

std::optional<Bytes> MemoryFileSystem::fullName(const OutputPlace& place) const {
  if (place.directory) {
    if (place.name.find('/') != BytesView::npos) return std::nullopt;
    return joined(nameOf(*place.directory), place.name);
  }
  // The directories of a path are followed, links and all; its last part
  // is not.
  Split parts = split(place.name);
  // An empty directory part means the current directory; directoryName() would refuse it with
  // ENOENT.
  std::optional<Bytes> directory = parts.directory.empty() ? Bytes() : directoryName(parts.directory);
  if (!directory) return std::nullopt;
  return joined(*directory, parts.leaf);
}

// Gives the last parts only, in the map's order. The place's own name need not exist; it serves to
// find the directory.
std::vector<Bytes> MemoryFileSystem::scratchNamesBeside(const OutputPlace& place) {
  std::optional<Bytes> name = fullName(place);
  std::vector<Bytes> found;
  if (!name) return found;
  const Bytes directory = split(*name).directory;
  for (const auto& [entryName, entry] : entries) {
    Split parts = split(entryName);
    if (parts.directory == directory && scratchOwnerPartOfName(parts.leaf)) found.push_back(parts.leaf);
  }
  return found;
}

// The checks follow the order of the calls: open, kind, lock, then delete. The lock comes before
// the reasons that deleting could fail, so a scratch file still being written is reported as live
// even in a directory that cannot be written.
LeftScratchAnswer MemoryFileSystem::removeLeftScratch(const OutputPlace& place) {
  std::optional<Bytes> name = fullName(place);
  auto found = name ? entries.find(*name) : entries.end();
  if (found == entries.end()) return {LeftScratch::gone, {}};
  const MemoryEntry& entry = found->second;
  if (entry.openError) return {LeftScratch::unproven, {"openat", entry.openError}};
  if (entry.kind != Kind::file) return {LeftScratch::unproven, {nullptr, EINVAL}};
  if (entry.lockError) return {LeftScratch::unproven, {"flock", entry.lockError}};
  if (entry.writerLocked) return {LeftScratch::live, {}};
  const MemoryEntry* directory = split(*name).directory.empty() ? nullptr : resolve(split(*name).directory);
  if (directory && !directory->writable) return {LeftScratch::unproven, {"unlinkat", EACCES}};
  if (entry.removeError) return {LeftScratch::unproven, {"unlinkat", entry.removeError}};
  // entry refers into the map and is gone after this line.
  entries.erase(found);
  return {LeftScratch::removed, {}};
}

// A link at the last part gives nothing, even when it leads to a regular file. The identity is
// made as for an open input, so the two can be compared.
std::optional<RegularFile> MemoryFileSystem::regularFileAt(const OutputPlace& place) {
  std::optional<Bytes> name = fullName(place);
  if (!name) return std::nullopt;
  auto found = entries.find(*name);
  if (found == entries.end() || found->second.kind != Kind::file) return std::nullopt;
  const MemoryEntry& entry = found->second;
  return RegularFile{entry.file->bytes.size(), entry.file->modified, identityOf(entry)};
}

}  // namespace tamberlo
