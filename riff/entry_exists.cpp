#include "riff/entry_exists.h"

namespace tamberlo {

bool entryExists(FileSystem& files, BytesView name) {
  // Read-only, hidden, directory and archive entries count; the system bit
  // and the other low bits keep an entry from counting.
  constexpr unsigned allowed = attribute::readOnly | attribute::hidden | attribute::directory |
                               attribute::archive;
  std::unique_ptr<DirectorySearch> search = files.findFirst(name);
  if (!search) return false;
  do {
    if ((search->attributes() & 0xFFU & ~allowed) == 0) return true;
  } while (search->next());
  return false;
}

}  // namespace tamberlo
