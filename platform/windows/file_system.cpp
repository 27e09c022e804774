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

}  // namespace tamberlo
