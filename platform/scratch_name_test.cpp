#include "platform/scratch_name.h"

#include <gtest/gtest.h>

#include <set>

namespace tamberlo {
namespace {

constexpr std::uint64_t random = 0x0123456789abcdefULL;

TEST(ScratchName, ShowsTheLastPartAndTheRandomDigits) {
  EXPECT_EQ(scratchName("song.wav.stripped", random, directoryEntryRoom), ".song.wav.stripped.0123456789abcdef");
  // Bytes are bytes: a zero byte or a high one is kept as it is.
  EXPECT_EQ(scratchName(Bytes("a\0\xff.stripped", 12), random, directoryEntryRoom),
            Bytes(".a\0\xff.stripped.0123456789abcdef", 30));
}

// For every last part and room from the shortest to beyond a directory
// entry: the name fits the room (down to the 9 bytes of the shortest output
// name, ".stripped"), it is hidden, and it shortens only what does not fit.
TEST(ScratchName, FitsItsRoomAndKeepsWhatFits) {
  for (std::size_t length = 9; length <= 300; ++length) {
    const Bytes leaf(length, 'x');
    for (std::size_t room = 9; room <= 300; ++room) {
      const Bytes name = scratchName(leaf, random, room);
      ASSERT_LE(name.size(), room) << length << " in " << room;
      ASSERT_EQ(name.front(), '.');
      if (room >= length + 18) {
        ASSERT_EQ(name, "." + leaf + ".0123456789abcdef") << length << " in " << room;
      } else if (room > 18) {
        ASSERT_EQ(name.size(), room) << length << " in " << room;
        ASSERT_TRUE(name.ends_with(".0123456789abcdef")) << length << " in " << room;
      } else {
        ASSERT_GE(name.size(), 9U) << room;
        ASSERT_EQ(name.substr(1), Bytes("0123456789abcdef").substr(0, name.size() - 1)) << room;
      }
    }
  }
}

// The scratch names of an output are found again by the part of its name
// they hold, whatever its length and whatever the digits; a name that only
// looks like one is none.
TEST(ScratchName, ItsOutputIsReadBackFromTheName) {
  for (std::size_t length : {1U, 9U, 236U, 237U, 238U, 255U}) {
    const Bytes leaf(length, 'x');
    for (std::uint64_t r : {std::uint64_t{0}, random, ~std::uint64_t{0}}) {
      const Bytes name = scratchName(leaf, r, directoryEntryRoom);
      std::optional<BytesView> owner = scratchOwnerPartOfName(name);
      ASSERT_TRUE(owner) << length;
      EXPECT_EQ(*owner, scratchOwnerPart(leaf)) << length;
    }
  }
  EXPECT_EQ(scratchOwnerPart(Bytes(300, 'x')).size(), 237U);
  EXPECT_NE(scratchOwnerPart(Bytes(237, 'x') + "y"), scratchOwnerPart(Bytes(236, 'x') + "y"));
  for (BytesView none : {"a.wav.stripped.0123456789abcdef", "..0123456789abcdef", ".a.wav.0123456789abcdeF",
                         ".a.wav.0123456789abcde", ".a.wav.0123456789abcdef0", ".a.wav-0123456789abcdef",
                         ".a.wav.stripped", ".0123456789abcdef"}) {
    EXPECT_FALSE(scratchOwnerPartOfName(none)) << none;
  }
  EXPECT_EQ(scratchOwnerPartOfName(Bytes(".a\0b.0123456789abcdef", 21)), BytesView("a\0b", 3));
}

// Where the scratch part is shortest, different randomness still gives
// different names.
TEST(ScratchName, TheFewestDigitsStillTellRandomApart) {
  std::set<Bytes> names;
  for (std::uint64_t r = 0; r < 256; ++r) names.insert(scratchName("x.stripped", r << 32, 9));
  EXPECT_EQ(names.size(), 256U);
}

// On Windows a path holds at most MAX_PATH - 1 bytes. For every output
// path that fits, from a directory part of none to one beyond the longest
// path (where only a relative path's full form is too long), the scratch
// path fits as well, and it keeps the whole last part wherever there is
// room for it.
TEST(ScratchName, OnWindowsTheScratchPathFitsWhereTheOutputPathFits) {
  constexpr std::size_t longestPath = 259;  // stated here, not taken from the rule under test
  for (std::size_t directory = 0; directory <= longestPath + 1; ++directory) {
    for (std::size_t length = 9; length <= directoryEntryRoom; ++length) {
      const Bytes name = scratchName(Bytes(length, 'x'), random, windowsScratchNameRoom(directory, length));
      if (directory + length <= longestPath) {
        ASSERT_LE(directory + name.size(), longestPath) << length << " after " << directory;
      }
      ASSERT_LE(name.size(), directoryEntryRoom) << length << " after " << directory;
      if (directory + length + 18 <= longestPath && length + 18 <= directoryEntryRoom) {
        ASSERT_EQ(name.size(), length + 18) << length << " after " << directory;
      }
    }
  }
  // At the edge: a path of 259 bytes gives a scratch path of 259 bytes.
  EXPECT_EQ(windowsScratchNameRoom(100, 159), 159U);
  EXPECT_EQ(windowsScratchNameRoom(100, 140), 159U);
  EXPECT_EQ(windowsScratchNameRoom(0, 9), directoryEntryRoom);
}

}  // namespace
}  // namespace tamberlo
