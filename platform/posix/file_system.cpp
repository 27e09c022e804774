#include "platform/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pattern.h"
#include "platform/posix/directory_search.h"
#include "platform/posix/input_file.h"
#include "platform/posix/long_path.h"
#include "platform/posix/output.h"
#include "platform/posix/scratch_lock.h"

// On a 32-bit system stat() refuses a file beyond 2 GiB, or one dated after
// January 2038, with EOVERFLOW unless offsets and times are of 64 bits there
// too: the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64.
static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "files dated after 2038 need _TIME_BITS=64");

namespace tamberlo {

std::unique_ptr<DirectorySearch> PosixFileSystem::findFirst(BytesView pattern) {
  tested_.identity = {};
  if (!hasWildcard(pattern)) {
    LongPath at(pattern);
    if (!at) return failing(at.error(), nullptr);
    struct stat info;
    if (fstatat(at.directory(), at.rest(), &info, 0) != 0) return failing({"fstatat", errno}, nullptr);
    if (manyOutputs()) tested_ = {Bytes(pattern), identityOf(info)};
    return std::make_unique<SingleEntry>(attributesOf(info));
  }
  // Wildcards act in the last part of the path; the directory is taken as
  // named. A zero byte in the last part matches no name, as no name holds one.
  std::size_t slash = pattern.rfind('/');
  LongPath parent(slash == BytesView::npos ? BytesView(".") : pattern.substr(0, slash + 1));
  Bytes leaf(slash == BytesView::npos ? pattern : pattern.substr(slash + 1));
  if (!parent) return failing(parent.error(), nullptr);
  int fd = openat(parent.directory(), parent.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failing({"openat", errno}, nullptr);
  DIR* directory = fdopendir(fd);
  if (!directory) {
    SystemError why{"fdopendir", errno};
    ::close(fd);
    return failing(why, nullptr);
  }
  auto search = std::make_unique<PosixDirectorySearch>(directory, leaf);
  if (!search->next()) return failing({nullptr, ENOENT}, nullptr);
  return search;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(BytesView name) {
  // O_NONBLOCK: should the name have become a FIFO since it was tested, the
  // open must not wait for a writer.
  constexpr int reading = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat info;
  int fd = openBeside(name, reading, info);
  bool statted = fd >= 0;
  if (fd == notOpenedBeside) {
    LongPath at(name);
    if (!at) return failing(at.error(), nullptr);
    fd = openat(at.directory(), at.rest(), reading);
  }
  if (fd < 0) return failing({"openat", errno}, nullptr);
  SystemError why;
  if (!statted && fstat(fd, &info) != 0) {
    why = {"fstat", errno};
  } else if (!S_ISREG(info.st_mode)) {
    // No error number says "not a regular file"; these come closest.
    why = {nullptr, S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
  }
  if (why.code != 0) {
    ::close(fd);
    return failing(why, nullptr);
  }
  // A regular file: O_NONBLOCK has done its job. Left set, a file system that
  // honours it (FUSE passes it to its daemon) may answer a read with EAGAIN.
  // Of the flags F_SETFL changes, the open set no other. For many outputs it
  // stays set, as a local file system ignores it on a regular file, and is
  // cleared at the first EAGAIN (see PosixInputFile::readAt): a call saved
  // on every file.
  if (!manyOutputs()) fcntl(fd, F_SETFL, 0);
  return std::make_unique<PosixInputFile>(fd, info);
}

namespace {

// A directory held by its descriptor: every output made in it is made
// relative to the descriptor, never by a path that a link could redirect.
class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd(fd) {}
  ~PosixDirectory() override { ::close(fd); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;
  const int fd;
};

// A PosixFileSystem is handed only the directories that one of its kind
// made.
int descriptorOf(const Directory& directory) { return static_cast<const PosixDirectory&>(directory).fd; }

// The output for leaf in the directory fd, which holder, when given, keeps
// open.
// known: what stands at leaf, known without a look.
Output outputIn(int fd, std::shared_ptr<const void> holder, Bytes leaf, const FileIdentity& input, bool synced,
                std::optional<EntryKind> known = std::nullopt, bool closeReportsNothing = false) {
  // The name itself must fit the directory, or the copy would be for nothing.
  // The same look tells what stands at the name, which the extraction asks
  // next: a lookup of a name that does not exist yet takes the directory's
  // lock on some file systems (tmpfs), and a batch makes one for every file.
  struct stat info;
  EntryKind standing = EntryKind::none;
  if (known) {
    standing = *known;
  } else if (fstatat(fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    standing = S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
  } else if (errno == ENAMETOOLONG) {
    return Output(SystemError{"fstatat", ENAMETOOLONG});
  }
  return Output(std::make_unique<PosixOutput>(fd, std::move(holder), std::move(leaf), standing, closeReportsNothing),
                input, synced);
}

// A name's part up to its last '/', which it holds; empty for a name in the
// working directory.
BytesView directoryPart(BytesView name) {
  std::size_t slash = name.rfind('/');
  return slash == BytesView::npos ? BytesView() : name.substr(0, slash + 1);
}

std::shared_ptr<const int> heldDescriptor(int fd) {
  return std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
}

}  // namespace

// A file and its output are had in the directory that the name's path
// leads to when the name is tested, as they were when that directory was
// opened for every name. The one held is taken again only when the path
// still leads to it: the file that the existence test found by its path
// is opened in it, and is there the very file (its device and inode), or
// else the directory is opened anew; an output made without that open
// looks at the path. Held, the directory cannot be removed and its number
// given to another, so the same device and inode are the same directory.
// The working directory, reached by no path, is always the one held: the
// program never changes it.
std::optional<SystemError> PosixFileSystem::holdBesideDirectory(BytesView path, Hold hold) {
  if (hold != Hold::anew && beside_.fd && beside_.path == path) {
    if (path.empty() || hold == Hold::asHeld) return std::nullopt;
    struct stat info;
    LongPath at(path);
    if (knowBesideIdentity() && at && fstatat(at.directory(), at.rest(), &info, 0) == 0 &&
        static_cast<std::uint64_t>(info.st_dev) == beside_.device &&
        static_cast<std::uint64_t>(info.st_ino) == beside_.inode) {
      return std::nullopt;
    }
  }
  beside_.fd.reset();
  beside_.identityKnown = false;
  beside_.names.clear();
  beside_.unlisted = false;
  beside_.outputs = 0;
  beside_.confirmed = false;
  LongPath at(path.empty() ? BytesView(".") : path);
  if (!at) return at.error();
  int fd = openat(at.directory(), at.rest(), directoryOnly | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SystemError{"openat", errno};
  beside_.path = Bytes(path);
  beside_.fd = heldDescriptor(fd);
  beside_.closeReportsNothing = silentClose(fd);
  return std::nullopt;
}

bool PosixFileSystem::besideHeldFor(BytesView name) const {
  return manyOutputs() && beside_.confirmed && beside_.fd && beside_.path == directoryPart(name);
}

int PosixFileSystem::openBeside(BytesView name, int flags, struct stat& info) {
  beside_.confirmed = false;
  if (!manyOutputs() || !tested_.identity.known || name != tested_.name) return notOpenedBeside;
  const BytesView path = directoryPart(name);
  const Bytes leaf(name.substr(path.size()));
  // A name that ends in '/' has no last part to open in a directory.
  if (leaf.empty()) return notOpenedBeside;
  for (Hold hold : {Hold::asHeld, Hold::anew}) {
    const bool opened = !(beside_.fd && beside_.path == path) || hold == Hold::anew;
    if (holdBesideDirectory(path, hold)) return notOpenedBeside;
    int fd = openat(*beside_.fd, leaf.c_str(), flags);
    if (fd < 0) {
      // Nothing there: the directory held may not be the name's now.
      if (!opened) continue;
      return fd;
    }
    if (fstat(fd, &info) != 0) {
      ::close(fd);
      return notOpenedBeside;  // the path's way tells why
    }
    // In the directory held, the file must be the one tested; in one
    // opened anew, it is what the name holds now, as by its path.
    if (opened || identityOf(info) == tested_.identity) {
      beside_.confirmed = true;
      return fd;
    }
    ::close(fd);
  }
  return notOpenedBeside;
}

Output PosixFileSystem::prepareOutput(BytesView name, const FileIdentity& input) {
  std::size_t slash = name.rfind('/');
  Bytes leaf(slash == BytesView::npos ? name : name.substr(slash + 1));
  if (leaf.find('\0') != Bytes::npos) return Output(SystemError{nullptr, EINVAL});
  // One output: its directory opened for it, and what stands at its name
  // looked at.
  if (!manyOutputs()) {
    LongPath at(slash == BytesView::npos ? BytesView(".") : name.substr(0, slash + 1));
    if (!at) return Output(at.error());
    int fd = openat(at.directory(), at.rest(), directoryOnly | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Output(SystemError{"openat", errno});
    return outputIn(fd, heldDescriptor(fd), std::move(leaf), input, syncsOutputs());
  }
  // After its input was opened in the directory held, the output goes
  // there; else the path is looked at. The output ends the name's turn.
  const Hold hold = beside_.confirmed ? Hold::asHeld : Hold::lookedAt;
  beside_.confirmed = false;
  if (std::optional<SystemError> why =
          holdBesideDirectory(directoryPart(name), hold)) {
    return Output(*why);
  }
  // A directory is not read for one output: from the second on, unless
  // the look for scratch files has read it already.
  std::optional<EntryKind> known;
  if ((beside_.outputs++ > 0 || beside_.names.listed()) && listedAsAbsent(leaf)) known = EntryKind::none;
  return outputIn(*beside_.fd, beside_.fd, std::move(leaf), input, syncsOutputs(), known,
                  beside_.closeReportsNothing);
}

// Whether leaf was not in the directory held when it was read, a second
// ago at most; nor is it one of the outputs prepared since, which are taken
// for there. A name too long for the directory's file system is looked at,
// to be refused before the copy.
bool PosixFileSystem::listedAsAbsent(BytesView leaf) {
  constexpr std::chrono::seconds listingLife{1};
  ListedNames& names = beside_.names;
  if (beside_.unlisted) return false;
  if (!names.listed() || ListedNames::Clock::now() - names.listedAt() > listingLife) {
    // One that cannot be read, or holds more names than can be told apart,
    // is looked at name by name. While another job reads it anew, the
    // listing had serves: a name made since is met at the end all the same.
    if (!knowBesideIdentity()) return false;
    switch (names.takeShared(*beside_.fd, beside_.device, beside_.inode, listingLife)) {
      case ListedNames::Taken::taken: break;
      case ListedNames::Taken::busy:
        if (!names.listed()) return false;
        break;
      case ListedNames::Taken::unlisted:
        names.clear();
        beside_.unlisted = true;
        return false;
    }
  }
  const bool fits = names.nameMax() != 0 && leaf.size() <= names.nameMax();
  return !names.mayHoldThenAdd(leaf) && fits;
}

bool PosixFileSystem::knowBesideIdentity() {
  struct stat info;
  if (!beside_.identityKnown && fstat(*beside_.fd, &info) == 0) {
    beside_.identityKnown = true;
    beside_.device = static_cast<std::uint64_t>(info.st_dev);
    beside_.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  return beside_.identityKnown;
}

Output PosixFileSystem::prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) {
  // One part: a slash would walk, through links, out of the directory.
  if (leaf.find_first_of(BytesView("/\0", 2)) != BytesView::npos) return Output(SystemError{nullptr, EINVAL});
  return outputIn(descriptorOf(directory), nullptr, Bytes(leaf), input, syncsOutputs());
}

std::unique_ptr<Directory> PosixFileSystem::openDirectory(BytesView name) {
  LongPath at(name);
  if (!at) return failing(at.error(), nullptr);
  int fd = openat(at.directory(), at.rest(), directoryOnly | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failing({"openat", errno}, nullptr);
  return std::make_unique<PosixDirectory>(fd);
}

std::unique_ptr<Directory> PosixFileSystem::directoriesBelow(const Directory& base, BytesView relative) {
  if (relative.find('\0') != BytesView::npos) return failing({nullptr, ENOENT}, nullptr);
  int fd = descriptorOf(base);
  bool owned = false;
  auto failed = [&](SystemError why) -> std::unique_ptr<Directory> {
    if (owned) ::close(fd);
    return failing(why, nullptr);
  };
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    Bytes part(relative.substr(0, slash));
    relative.remove_prefix(slash == BytesView::npos ? relative.size() : slash + 1);
    if (part.empty() || part == "." || part == "..") return failed({nullptr, EINVAL});
    // O_NOFOLLOW opens a link as itself, which O_DIRECTORY then refuses.
    // Entered first and made only when missing: most files of a batch find
    // their directories there, and a lookup shares the directory where a
    // mkdirat would take it alone.
    constexpr int entering = directoryOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(fd, part.c_str(), entering);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) return failed({"mkdirat", errno});
      next = openat(fd, part.c_str(), entering);
    }
    if (next < 0) {
      // Other systems may refuse the link for O_NOFOLLOW first: ELOOP, as
      // POSIX has it, or EMLINK (FreeBSD). part is one name, so it was a link.
      int error = errno;
      return failed({"openat", error == ELOOP || error == EMLINK ? ENOTDIR : error});
    }
    if (owned) ::close(fd);
    fd = next;
    owned = true;
  }
  if (!owned) fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // base itself, held anew
  if (fd < 0) return failing({"fcntl", errno}, nullptr);
  return std::make_unique<PosixDirectory>(fd);
}

std::optional<RegularFile> PosixFileSystem::regularFileAt(const OutputPlace& place) {
  struct stat info;
  if (place.directory) {
    if (place.name.find_first_of(BytesView("/\0", 2)) != BytesView::npos) return std::nullopt;
    if (fstatat(descriptorOf(*place.directory), Bytes(place.name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
  } else {
    LongPath at(place.name);
    if (!at || fstatat(at.directory(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return RegularFile{static_cast<std::uint64_t>(info.st_size), modifiedOf(info), identityOf(info)};
}

std::vector<Bytes> PosixFileSystem::scratchNamesBeside(const OutputPlace& place) {
  // Beside the inputs of a batch, the one reading of the directory serves
  // the outputs' first looks as well (see listedAsAbsent).
  if (!place.directory && besideHeldFor(place.name) && knowBesideIdentity()) {
    std::vector<Bytes> found;
    ListedNames::Taken taken = beside_.names.listShared(*beside_.fd, beside_.device, beside_.inode, [&](BytesView name) {
      if (isScratchName(name)) found.emplace_back(name);
    });
    if (taken == ListedNames::Taken::unlisted) beside_.unlisted = true;
    return found;
  }
  // Opened anew for reading: a held directory's descriptor is open for the
  // *at calls alone.
  int fd = -1;
  if (place.directory) {
    fd = openat(descriptorOf(*place.directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::size_t slash = place.name.rfind('/');
    LongPath at(slash == BytesView::npos ? BytesView(".") : place.name.substr(0, slash + 1));
    if (at) fd = openat(at.directory(), at.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return {};
  return scratchNamesIn(fd);
}

LeftScratchAnswer PosixFileSystem::removeLeftScratch(const OutputPlace& place) {
  if (place.name.find('\0') != BytesView::npos) return {LeftScratch::unproven, {nullptr, EINVAL}};
  if (place.directory) {
    if (place.name.find('/') != BytesView::npos) return {LeftScratch::unproven, {nullptr, EINVAL}};
    return removeIfWriterGone(descriptorOf(*place.directory), Bytes(place.name).c_str());
  }
  LongPath at(place.name);
  if (!at) return {LeftScratch::unproven, at.error()};
  return removeIfWriterGone(at.directory(), at.rest());
}

}  // namespace tamberlo
