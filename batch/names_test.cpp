#include "batch/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace tamberlo::batch {
namespace {

// A list as a file holds it, read from its start.
struct ListFile {
  explicit ListFile(BytesView bytes) : file(std::tmpfile()) {
    if (file) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::rewind(file);
    }
  }
  ~ListFile() {
    if (file) std::fclose(file);
  }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  std::FILE* file;
};

std::vector<Bytes> allOf(Names& names) {
  std::vector<Bytes> taken;
  while (std::optional<Bytes> name = names.next()) taken.push_back(*name);
  return taken;
}

TEST(Names, GivesTheWordsThenEachNameOfTheList) {
  struct Case {
    Bytes list;
    char separator;
    std::vector<Bytes> names;
  };
  const Case cases[] = {
      {"a.wav\nb c.wav\n", '\n', {"a.wav", "b c.wav"}},
      // The last name needs no separator after it.
      {"a.wav\nlast.wav", '\n', {"a.wav", "last.wav"}},
      {Bytes("a.wav\0last.wav", 14), '\0', {"a.wav", "last.wav"}},
      {"only", '\n', {"only"}},
      {Bytes("only", 4), '\0', {"only"}},
      // Empty names are passed over, wherever they are.
      {"\n\na\n\n\nb\n\n", '\n', {"a", "b"}},
      {Bytes("\0a\0\0b\0", 6), '\0', {"a", "b"}},
      {"", '\n', {}},
      {"\n", '\n', {}},
      // The other separator is a byte of the name.
      {Bytes("line\nfeed\0 tab\t\r\0", 17), '\0', {"line\nfeed", " tab\t\r"}},
      {Bytes("zero\0byte\n", 10), '\n', {Bytes("zero\0byte", 9)}},
  };
  const std::vector<Bytes> words = {"w1.wav", "-"};
  for (const Case& c : cases) {
    ListFile list(c.list);
    ASSERT_TRUE(list.file);
    Names names(words, list.file, c.separator);
    std::vector<Bytes> expected = words;
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(allOf(names), expected) << c.list;
    EXPECT_TRUE(names.allKnown());
    EXPECT_EQ(names.known(), expected.size());
    EXPECT_FALSE(names.listFailed());
    EXPECT_EQ(names.next(), std::nullopt) << "asked again after the end";
  }
}

// The list is read as the names are taken, so the totals are known only
// once it has been read to its end.
TEST(Names, KnowsTheTotalOnlyOnceTheListHasEnded) {
  const std::vector<Bytes> words = {"a", "b"};
  Names wordsOnly(words, nullptr, '\n');
  EXPECT_TRUE(wordsOnly.allKnown());
  EXPECT_EQ(wordsOnly.known(), 2U);
  EXPECT_EQ(allOf(wordsOnly), words);

  ListFile list("c\nd\n");
  Names names(words, list.file, '\n');
  EXPECT_FALSE(names.allKnown());
  EXPECT_EQ(names.known(), 2U);
  names.next();
  names.next();
  EXPECT_EQ(names.next(), Bytes("c"));
  EXPECT_EQ(names.known(), 3U);
  EXPECT_FALSE(names.allKnown());
  names.next();
  EXPECT_EQ(names.next(), std::nullopt);
  EXPECT_TRUE(names.allKnown());
  EXPECT_EQ(names.known(), 4U);
}

TEST(Names, TellsAListThatCouldNotBeReadToItsEnd) {
  // A stream open for writing only fails its first read, as a list on a
  // failing disk or a directory does.
  std::FILE* unreadable = std::tmpfile();
  ASSERT_TRUE(unreadable);
  std::FILE* writeOnly = std::freopen(nullptr, "wb", unreadable);
  ASSERT_TRUE(writeOnly);
  const std::vector<Bytes> words = {"a"};
  Names names(words, writeOnly, '\n');
  EXPECT_EQ(allOf(names), words);
  EXPECT_TRUE(names.listFailed());
  EXPECT_NE(names.listError(), 0);
  EXPECT_TRUE(names.allKnown());
  std::fclose(writeOnly);
}

TEST(Names, HandsEachNameToExactlyOneOfSeveralJobs) {
  Bytes bytes;
  std::vector<Bytes> expected = {"w0", "w1"};
  for (int i = 0; i < 2000; ++i) {
    Bytes name = "n";
    name += std::to_string(i);  // "n" + to_string() makes g++ 12 warn falsely (-Wrestrict)
    bytes += name + '\0';
    expected.push_back(name);
  }
  ListFile list(bytes);
  const std::vector<Bytes> words(expected.begin(), expected.begin() + 2);
  Names names(words, list.file, '\0');
  std::vector<std::vector<Bytes>> taken(4);
  std::vector<std::thread> jobs;
  for (std::vector<Bytes>& mine : taken) {
    jobs.emplace_back([&names, &mine] {
      while (std::optional<Bytes> name = names.next()) mine.push_back(*name);
    });
  }
  for (std::thread& job : jobs) job.join();
  std::vector<Bytes> all;
  for (const std::vector<Bytes>& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(names.known(), expected.size());
}

}  // namespace
}  // namespace tamberlo::batch
