#include "platform/windows/file_system.h"

#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/windows/directory_search.h"
#include "platform/windows/input_file.h"
#include "platform/windows/output.h"
#include "platform/windows/runtime.h"

namespace tamberlo {

namespace {

// A name holding a zero byte names nothing the system could open.
std::optional<Bytes> pathOf(BytesView name) {
  if (name.find('\0') != BytesView::npos) return std::nullopt;
  return Bytes(name);
}

// Only a file on a disk holds data that can be read to its end or written
// in full; a console, a pipe or a device could stall the run or swallow the
// output.
bool isDiskFile(std::FILE* file) { return GetFileType(handleOf(file)) == FILE_TYPE_DISK; }

std::FILE* openBuffered(const Bytes& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return nullptr;
  if (!isDiskFile(file) || std::setvbuf(file, nullptr, _IOFBF, fileBufferSize) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// A directory held by its path. Windows has its own rules for links (a
// junction or a symbolic link needs a privilege, or developer mode, to be
// made), and the outputs are made by path as they are beside the input: the
// directories below the output directory are looked at once, as they are
// made, and never entered when they are a link.
class WindowsDirectory final : public Directory {
 public:
  explicit WindowsDirectory(Bytes path) : path(std::move(path)) {}
  const Bytes path;
};

// A WindowsFileSystem is handed only the directories that one of its kind
// made.
const Bytes& pathOf(const Directory& directory) { return static_cast<const WindowsDirectory&>(directory).path; }

Bytes below(const Bytes& directory, BytesView name) {
  Bytes at = directory;
  if (!at.empty() && at.back() != '/' && at.back() != '\\' && at.back() != ':') at.push_back('\\');
  return at.append(name);
}

}  // namespace

std::unique_ptr<DirectorySearch> WindowsFileSystem::findFirst(BytesView pattern) {
  std::optional<Bytes> path = pathOf(pattern);
  if (!path) return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
  _finddata_t entry;
  _doserrno = 0;
  intptr_t handle = _findfirst(path->c_str(), &entry);
  if (handle == -1) return failing({"_findfirst", runtimeError()}, nullptr);
  return std::make_unique<WindowsDirectorySearch>(handle, entry.attrib);
}

std::unique_ptr<InputFile> WindowsFileSystem::openForReading(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
  _doserrno = 0;
  std::FILE* file = openBuffered(*path, "rb");
  if (!file) return failing({"fopen", runtimeError()}, nullptr);
  // Positions and the length are 64-bit: inputs of 2 GiB and more are read
  // like any other.
  __int64 length = -1;
  if (_fseeki64(file, 0, SEEK_END) == 0) length = _ftelli64(file);
  if (length < 0 || _fseeki64(file, 0, SEEK_SET) != 0) {
    SystemError why{"_fseeki64", runtimeError()};
    std::fclose(file);
    return failing(why, nullptr);
  }
  return std::make_unique<WindowsInputFile>(file, static_cast<std::uint64_t>(length));
}

Output WindowsFileSystem::prepareOutput(BytesView name, const FileIdentity& input) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return Output(SystemError{nullptr, ERROR_INVALID_NAME});
  return prepareWindowsOutput(std::move(*path), input, syncsOutputs());
}

Output WindowsFileSystem::prepareOutputIn(const Directory& directory, BytesView leaf, const FileIdentity& input) {
  if (leaf.find_first_of(BytesView("/\\\0", 3)) != BytesView::npos) return Output(SystemError{nullptr, ERROR_INVALID_NAME});
  return prepareWindowsOutput(below(pathOf(directory), leaf), input, syncsOutputs());
}

std::unique_ptr<Directory> WindowsFileSystem::openDirectory(BytesView name) {
  std::optional<Bytes> path = pathOf(name);
  if (!path) return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
  DWORD attributes = GetFileAttributesA(path->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failing({"GetFileAttributesA", static_cast<int>(GetLastError())}, nullptr);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failing({nullptr, ERROR_DIRECTORY}, nullptr);
  return std::make_unique<WindowsDirectory>(std::move(*path));
}

std::unique_ptr<Directory> WindowsFileSystem::directoriesBelow(const Directory& base, BytesView relative) {
  if (relative.find('\0') != BytesView::npos) return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
  Bytes at = pathOf(base);
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    BytesView part = relative.substr(0, slash);
    relative.remove_prefix(slash == BytesView::npos ? relative.size() : slash + 1);
    if (part.empty() || part == "." || part == "..") return failing({nullptr, ERROR_INVALID_NAME}, nullptr);
    at = below(at, part);
    if (!CreateDirectoryA(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return failing({"CreateDirectoryA", static_cast<int>(GetLastError())}, nullptr);
    }
    // A junction or a symbolic link is never entered: what it leads to may
    // lie outside the output directory.
    DWORD attributes = GetFileAttributesA(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return failing({"GetFileAttributesA", static_cast<int>(GetLastError())}, nullptr);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return failing({nullptr, ERROR_DIRECTORY}, nullptr);
    }
  }
  return std::make_unique<WindowsDirectory>(std::move(at));
}

std::optional<RegularFile> WindowsFileSystem::regularFileAt(const OutputPlace& place) {
  std::optional<Bytes> path = pathOf(place.name);
  if (!path) return std::nullopt;
  if (place.directory) path = below(pathOf(*place.directory), *path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // A directory is no file, and a link of either kind may lead anywhere.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    return std::nullopt;
  }
  RegularFile file;
  file.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  file.modified = fileTimeOf(data.ftLastWriteTime);
  return file;  // its identity is not told without opening it
}

}  // namespace tamberlo
