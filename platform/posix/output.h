#pragma once

#include <memory>
#include <optional>

#include "platform/bytes.h"
#include "platform/output.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/unnamed_link.h"

namespace tamberlo {

// The steps of an output on a POSIX system (see Output), taken in the
// directory of the output name, which this object holds open from the start
// of the extraction to its end: every step is taken relative to it, so a
// directory moved or swapped meanwhile cannot split one step from the next.
class PosixOutput final : public OutputSteps {
 public:
  // directory is the descriptor of the output name's directory, held open
  // by holder while this lives, or by the caller when holder is null; leaf
  // is the name's last part, without a zero byte; standing is what stood at
  // it when the output was prepared, which the first entryKind() answers,
  // as nothing has been done in between.
  // closeReportsNothing: the directory's file system is one whose close
  // never fails (see silentClose()).
  PosixOutput(int directory, std::shared_ptr<const void> holder, Bytes leaf, EntryKind standing,
              bool closeReportsNothing = false);
  ~PosixOutput() override;
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;

  EntryKind entryKind() override;
  bool leadsTo(const FileIdentity& file) override;
  bool create() override;
  bool removeEntry() override;
  bool write(const char* data, std::size_t count) override;
  CopyResult copy(InputFile& from, std::uint64_t offset, std::size_t count, char* block) override;
  bool sync() override;
  bool close() override;
  Named publishWhereFree() override;
  bool publish() override;
  bool syncName() override;
  void discard() override;

 private:
  // How the file was made: unnamed (O_TMPFILE), to be linked in at the
  // end, or under a scratch name, to be renamed.
  enum class Way { unnamed, scratch };

  template <typename Make>
  bool underScratchName(Make make);
  bool linkIn(const Bytes& leaf);
  bool takeNameBack(const char* call, int code);
  bool lockedAsWriter(const Bytes& name);
  void closeDescriptors();

  int directory_;
  std::shared_ptr<const void> directoryHolder_;
  Bytes leaf_;
  std::optional<EntryKind> firstLook_;
  Way way_ = Way::scratch;
  int fd_ = -1;
  // For an unnamed file, a duplicate of fd_ whose close reports what the
  // last close would, taken when the file is made; -1 otherwise, and where
  // the close reports nothing.
  int closeCheck_ = -1;
  bool closeReportsNothing_;
  // For an unnamed file, the way to name it that is known to work.
  UnnamedLink link_ = UnnamedLink::none;
  Bytes scratch_;  // the scratch name the file has now; empty while it has none
  ScratchRemoval removal_;  // armed while scratch_ may exist
  bool copyInKernel_ = true;
  FileIdentity synced_;  // the file flushed, which alone a failed syncName() takes the name from
};

// Whether every close on the file system of the descriptor fd succeeds:
// the local ones (tmpfs, ext2 to ext4, XFS) have nothing to write back at
// a close, where NFS, FUSE or an overlay report their errors there.
bool silentClose(int fd);

}  // namespace tamberlo
