#include "batch/tree_walk.h"

#include <algorithm>

namespace tamberlo::batch {

namespace {

bool endsInAnyCase(BytesView name, BytesView suffix) {
  if (name.size() < suffix.size()) return false;
  BytesView end = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The path of a directory, with the separator that a part is joined with:
// none more when the name ends in one already ("music/", "/", "C:").
Bytes joinable(const Bytes& name) {
  Bytes path = name;
  if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':') path.push_back('/');
  return path;
}

}  // namespace

bool isWaveName(BytesView leaf) { return endsInAnyCase(leaf, ".wav") || endsInAnyCase(leaf, ".wave"); }

bool TreeWalk::start(const Bytes& name) {
  TreeStart started = open_(name);
  if (!started.isDirectory) return false;
  if (!started.directory) {
    unreadable_(name, started.error);
    return true;
  }
  descend(std::move(started.directory), joinable(name));
  return true;
}

void TreeWalk::descend(std::unique_ptr<TreeDirectory> directory, Bytes path) {
  Level level;
  SystemError why;
  if (!directory->entries(level.entries, why)) {
    // The path as the user would name it: without the separator added.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    unreadable_(path, why);
    return;
  }
  std::sort(level.entries.begin(), level.entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
  level.directory = std::move(directory);
  level.path = std::move(path);
  levels_.push_back(std::move(level));
}

std::optional<Bytes> TreeWalk::next() {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    const TreeEntry& entry = level.entries[level.next++];
    if (entry.name.empty() || entry.name.front() == '.') continue;
    Bytes path = level.path + entry.name;
    if (entry.kind == TreeEntryKind::regular) {
      if (isWaveName(entry.name)) return path;
    } else if (entry.kind == TreeEntryKind::directory) {
      SystemError why;
      std::unique_ptr<TreeDirectory> below = level.directory->enter(entry.name, why);
      // level may move as a level is added: nothing of it is used after.
      if (below) descend(std::move(below), path + '/');
      else unreadable_(path, why);
    }
  }
  return std::nullopt;
}

}  // namespace tamberlo::batch
