// Linked into a build of the tool for the tests alone: the C runtime's
// fclose, which closes the stream as usual and then reports a failure, as
// a network share reports a write-back error at the close. The program's
// own calls to fclose come here in place of the runtime's, which is then
// no import of the program's own.

#include <windows.h>

#include <cerrno>
#include <cstdio>

extern "C" int __cdecl fclose(std::FILE* file) {
  using Close = int(__cdecl*)(std::FILE*);
  static const Close runtimeClose = [] {
    const char* runtimes[] = {"ucrtbase.dll", "msvcrt.dll"};
    for (const char* runtime : runtimes) {
      HMODULE module = GetModuleHandleA(runtime);
      // A FARPROC stands for any function; through void* it becomes this one.
      if (void* found = module ? reinterpret_cast<void*>(GetProcAddress(module, "fclose")) : nullptr) {
        return reinterpret_cast<Close>(found);
      }
    }
    return static_cast<Close>(nullptr);
  }();
  if (runtimeClose) runtimeClose(file);
  errno = EIO;
  return EOF;
}
