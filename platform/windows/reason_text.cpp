/*
 * Turns a SystemError into a phrase without closing punctuation, or its bare number where the
 * system has no text.
 */
#include <windows.h>

#include <string>

#include "platform/system_error.h"

namespace tamberlo {

Bytes reasonText(SystemError error) {
  if (error.code == 0) return error.call ? "Unexpected end of file" : "";
  char buffer[512];
  // No arguments are passed, so inserts such as %1 must stay unexpanded.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error.code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                sizeof buffer, nullptr);
  // Also reached when the message outgrows buffer.
  if (length == 0) return "Unknown error " + std::to_string(error.code);
  // The system's messages end in a full stop and a line end.
  Bytes text(buffer, length);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace tamberlo
