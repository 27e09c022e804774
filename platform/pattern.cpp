/*
 * Walks pattern and name together; on a mismatch it goes back only to the latest star, which then
 * takes one byte more.
 */
#include "platform/pattern.h"

namespace tamberlo {

bool matchesPattern(BytesView pattern, BytesView name) {
  // Greedy with one point of return: linear in practice, never exponential.
  std::size_t p = 0, n = 0;
  std::size_t starAt = BytesView::npos, resumeAt = 0;
  while (n < name.size()) {
    // Without the test for *, pattern * would take the star of *a as a literal and fail.
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != BytesView::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tamberlo
