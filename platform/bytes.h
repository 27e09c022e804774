#pragma once

#include <string>
#include <string_view>

namespace tamberlo {

// File names, chunk identifiers and messages are byte strings: any byte,
// zero included, with an explicit length. std::string carries exactly that;
// it is never treated as text with an encoding or a terminator.
using Bytes = std::string;
using BytesView = std::string_view;

}  // namespace tamberlo
