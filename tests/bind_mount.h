#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool.h"

namespace tamberlo::test {

// A bindfs (FUSE) mount of source at mounted, a filesystem with no unnamed
// files, as NFS, Lustre or sshfs, where the scratch way is taken; unmounted
// when it goes. Where bindfs or /dev/fuse is missing the case is skipped,
// except under CI, where it must run.
struct BindMount {
  explicit BindMount(const TempDir& dir) : source(dir / "source"), at(dir / "mounted") {
    mkdir(source.c_str(), 0755);
    mkdir(at.c_str(), 0755);
    mounted = std::system(("bindfs '" + source + "' '" + at + "' 2>/dev/null").c_str()) == 0;
  }
  ~BindMount() {
    if (mounted) umount2(at.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  // The scratch files in the mount, as the filesystem below it holds them.
  std::vector<std::string> scratchFiles() const {
    std::vector<std::string> found;
    for (const std::string& name : entriesOf(source)) {
      struct stat info;
      if (name.starts_with(".") && stat((source + "/" + name).c_str(), &info) == 0 && info.st_size > 0) {
        found.push_back(name);
      }
    }
    return found;
  }
  const std::string source, at;
  bool mounted = false;
};

#define MOUNT_OR_SKIP(mount)                                                                                \
  if (!(mount).mounted) {                                                                                   \
    const char* ci = std::getenv("CI");                                                                     \
    if (ci && std::string(ci) == "true" && geteuid() == 0) FAIL() << "bindfs could not mount (tests/packages lists bindfs)"; \
    GTEST_SKIP() << "bindfs could not mount a directory here (is it installed, is /dev/fuse there?)";      \
  }

}  // namespace tamberlo::test
