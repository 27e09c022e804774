#pragma once

#include <initializer_list>
#include <string>

namespace tamberlo::test {

// Lines as the tool writes them, each ended by CR LF.
inline std::string lines(std::initializer_list<std::string> texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += text + "\r\n";
  return bytes;
}

}  // namespace tamberlo::test
