/*
 * Checks which attribute bits let an entry count, one entry at a time, and then that a search by
 * pattern looks past entries that do not.
 */
#include "riff/entry_exists.h"

#include <gtest/gtest.h>

#include "platform/memory/file_system.h"

namespace tamberlo {
namespace {

TEST(EntryExists, AttributeBitsDecideWhetherAnEntryCounts) {
  // Only the low eight bits decide: 256 and 4096 lie above them, so adding them to 51 changes
  // nothing, while 8, 64 or 128 alone rules an entry out.
  struct Case {
    unsigned attributes;
    bool counts;
  } cases[] = {
      {0, true},    {attribute::readOnly, true}, {attribute::hidden, true},  {attribute::directory, true},
      {attribute::archive, true}, {51, true},    {51 | 256 | 4096, true},    {attribute::system, false},
      {8, false},   {64, false},  {128, false},  {attribute::hidden | attribute::system, false},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.addFile("x.wav", "", c.attributes);
    EXPECT_EQ(entryExists(files, "x.wav"), c.counts) << c.attributes;
  }
}

TEST(EntryExists, APatternPassesOverEntriesThatDoNotCount) {
  MemoryFileSystem files;
  files.addFile("a.wav", "", attribute::system);
  files.addFile("b.wav", "", attribute::system);
  EXPECT_FALSE(entryExists(files, "*.wav"));
  files.addFile("c.wav", "", attribute::hidden);
  // One entry that counts is enough, though two system entries match too.
  EXPECT_TRUE(entryExists(files, "*.wav"));
  EXPECT_FALSE(entryExists(files, "*.aiff"));
}

}  // namespace
}  // namespace tamberlo
