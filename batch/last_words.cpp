#include "batch/last_words.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace tamberlo::batch {

char* digitsOf(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

void LastWords::update(BytesView text) {
  if (frozen_.load() && writing_.load() == 0) return;
  // Written into the text a handler is not reading, then made current.
  int next = current_.load() == 0 ? 1 : 0;
  Text& into = texts_[next];
  into.length = text.size() < sizeof into.bytes ? text.size() : sizeof into.bytes;
  std::memcpy(into.bytes, text.data(), into.length);
  current_.store(next);
}

bool LastWords::enter() {
  // Taken before the look at the gate, as say() closes it before it looks
  // at the count: one of the two sees the other.
  writing_.fetch_add(1);
  if (!frozen_.load()) return true;
  writing_.fetch_sub(1);
  return false;
}

void LastWords::say(StandardOutput& out, double seconds, int signal) {
  freeze();
  // A line in flight is one the summary counts: it goes first. Lines are
  // written under the report's lock, one at a time.
  // (sleep_for is nanosleep, which a handler may call, where there are signals.)
  for (int waited = 0; waited < 1000 && writing_.load() > 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (silent_.load()) return;
  char line[512];
  std::size_t length = 0;
  auto put = [&](const char* bytes, std::size_t count) {
    if (count > sizeof line - length) count = sizeof line - length;
    std::memcpy(line + length, bytes, count);
    length += count;
  };
  std::size_t blanks = progressWidth_.load();
  if (blanks > 0) {
    put("\r", 1);
    for (std::size_t i = 0; i < blanks && i < 200; ++i) put(" ", 1);
    put("\r", 1);
  }
  int current = current_.load();
  if (current >= 0) {
    put(texts_[current].bytes, texts_[current].length);
    char room[24];
    char* end = room + sizeof room;
    auto hundredths = static_cast<std::uint64_t>(seconds * 100 + 0.5);
    char* start = digitsOf(hundredths / 100, end - 3);
    end[-3] = '.';
    end[-2] = static_cast<char>('0' + hundredths / 10 % 10);
    end[-1] = static_cast<char>('0' + hundredths % 10);
    put(start, static_cast<std::size_t>(end - start));
    put(" s; ended by signal ", 20);
    char number[24];
    char* digits = digitsOf(static_cast<std::uint64_t>(signal), number + sizeof number);
    put(digits, static_cast<std::size_t>(number + sizeof number - digits));
    put("\n", 1);
  }
  writeAll(out, BytesView(line, length));
}

}  // namespace tamberlo::batch
