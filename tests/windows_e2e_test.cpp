// What only the Windows build does: the start-up expands wildcard patterns
// into words, the directory search reports attribute bits, of which the
// system bit keeps an entry from counting, the console input mode that
// start-up changes is put back at every end, and a batch's jobs leave no
// scratch file on a console event. Run against tamberlo.exe and
// tamberlo-batch.exe through Wine (TAMBERLO_TOOL_PLATFORM=windows); skipped
// otherwise.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/batch_tool.h"
#include "tests/expected_lines.h"
#include "tests/terminal.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

#define SKIP_UNLESS_WINDOWS() \
  if (!toolIsWindows()) GTEST_SKIP() << "needs the Windows build (TAMBERLO_TOOL_PLATFORM=windows)"

std::string wave(const std::string& data) { return riff(fmtChunk() + chunk("data", data)); }

std::string success(const std::string& outputName) {
  return banner() + walkLines + startLines(outputName) + completedAfter("45");
}

std::string notFoundRun(const std::string& name) {
  return banner() + lines({notFound(name)});
}

// Wine keeps the DOS attributes that POSIX has no place for (hidden,
// system) in an extended attribute of the file, as hexadecimal text.
// False when the file system keeps no extended attributes.
bool setDosAttributes(const std::string& path, unsigned bits) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "0x%x", bits);
  return setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length), 0) == 0;
}

#define SET_DOS_ATTRIBUTES(path, bits)                                                      \
  if (!setDosAttributes(path, bits)) {                                                      \
    if (errno == ENOTSUP) GTEST_SKIP() << "the file system keeps no extended attributes"; \
    FAIL() << "setxattr " << (path) << ": " << std::strerror(errno);                        \
  }

// Either order in which the start-up may pass the names matching a
// pattern: the directory search's order is the file system's.
bool isEitherOf(const std::string& actual, const std::string& a, const std::string& b) {
  return actual == a || actual == b;
}

TEST(Windows, APatternIsExpandedIntoTheNamesItMatches) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "one.wav", wave("1"));
  writeFile(dir / "two.wav", wave("2"));
  // The two words are joined into one name; both orders name a file.
  writeFile(dir / "one.wav two.wav", wave("one two"));
  writeFile(dir / "two.wav one.wav", wave("two one"));

  ToolRun run = runTool({"???.wav"}, in(dir.path()));
  ASSERT_TRUE(isEitherOf(run.out, success("one.wav two.wav.stripped"), success("two.wav one.wav.stripped")))
      << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  bool oneFirst = run.out == success("one.wav two.wav.stripped");
  EXPECT_EQ(readFile(dir / (oneFirst ? "one.wav two.wav.stripped" : "two.wav one.wav.stripped")),
            oneFirst ? "one two" : "two one");

  // A pattern with one match becomes that name: the run goes on with it,
  // and the output is named after it, not after the pattern.
  run = runTool({"o?e.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, success("one.wav.stripped"));
  EXPECT_EQ(readFile(dir / "one.wav.stripped"), "1");

  // The directory part stays in front of every name.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  writeFile(dir / "sub/take.wav", wave("t"));
  writeFile(dir / "sub/tape.wav", wave("t"));
  run = runTool({"sub/ta?e.wav"}, in(dir.path()));
  EXPECT_TRUE(isEitherOf(run.out, notFoundRun("sub/take.wav sub/tape.wav"), notFoundRun("sub/tape.wav sub/take.wav")))
      << run.out;
  EXPECT_EQ(run.status, 1);

  // A pattern that matches nothing stays as it was typed.
  run = runTool({"*.aiff"}, in(dir.path()));
  EXPECT_EQ(run.out, notFoundRun("*.aiff"));
  EXPECT_EQ(run.status, 1);
}

// A word that holds double quote bytes matches no name, so the start-up
// leaves it as it is, and the quote rule then lays the pattern bare: the
// existence test finds a match, and the pattern itself names no file that
// can be opened.
TEST(Windows, AQuotedPatternIsTestedAndThenUsedAsTheName) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "song.wav", wave("abc"));
  ToolRun run = runTool({"\"s*.wav\""}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + lines({riffNotFound}));
  EXPECT_EQ(run.status, 1);
  run = runTool({"\"x*.wav\""}, in(dir.path()));
  EXPECT_EQ(run.out, notFoundRun("x*.wav"));
}

TEST(Windows, HiddenAndReadOnlyFilesCountASystemFileDoesNot) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  constexpr unsigned readOnly = 1, hidden = 2, system = 4;
  struct Case {
    const char* name;
    unsigned dosBits;
    bool readOnlyMode;
    bool found;
  } cases[] = {
      {"plain.wav", 0, false, true},
      {"hidden.wav", hidden, false, true},
      {"locked.wav", readOnly, true, true},
      {"hidden-locked.wav", hidden | readOnly, true, true},
      {"system.wav", system, false, false},
      {"hidden-system.wav", hidden | system, false, false},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, wave(c.name));
    SET_DOS_ATTRIBUTES(dir / c.name, c.dosBits);
    // The read-only bit follows the POSIX write permission.
    if (c.readOnlyMode) chmod((dir / c.name).c_str(), 0444);
  }
  for (const Case& c : cases) {
    ToolRun run = runTool({c.name}, in(dir.path()));
    if (c.found) {
      EXPECT_EQ(run.out, success(std::string(c.name) + ".stripped")) << c.name;
      EXPECT_EQ(readFile(dir / (std::string(c.name) + ".stripped")), c.name);
      EXPECT_EQ(run.status, 0) << c.name;
    } else {
      EXPECT_EQ(run.out, notFoundRun(c.name)) << c.name;
      EXPECT_EQ(run.status, 1) << c.name;
      EXPECT_FALSE(exists(dir / (std::string(c.name) + ".stripped"))) << c.name;
    }
  }
}

TEST(Windows, ASystemDirectoryIsNotFoundEither) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
  SET_DOS_ATTRIBUTES(dir / "folder.wav", 4);
  EXPECT_EQ(runTool({"folder.wav"}, in(dir.path())).out, notFoundRun("folder.wav"));
}

// The search goes on past entries that do not count, and only the answer
// is used: the run goes on with the pattern. With one of the two marked
// system either way round, whichever the search yields first, one of the
// runs has to pass over a first entry that does not count.
TEST(Windows, TheSearchPassesOverSystemEntries) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  writeFile(dir / "a1.wav", wave("a"));
  writeFile(dir / "a2.wav", wave("a"));
  const std::string patternUsed = banner() + lines({riffNotFound});
  struct Marks {
    unsigned first, second;
    std::string expected;
  } cases[] = {{4, 4, notFoundRun("a?.wav")}, {4, 0, patternUsed}, {0, 4, patternUsed}};
  for (const Marks& c : cases) {
    SET_DOS_ATTRIBUTES(dir / "a1.wav", c.first);
    SET_DOS_ATTRIBUTES(dir / "a2.wav", c.second);
    EXPECT_EQ(runTool({"\"a?.wav\""}, in(dir.path())).out, c.expected) << c.first << " " << c.second;
  }
}

// A Windows program that starts the tool on the console they share, as a
// shell does, with the console input mode that a program reading raw keys
// leaves (no processed input), and writes to a report the mode before the
// tool, the mode after it, the tool's exit status and whether the tool had
// to be ended. With "interrupt" it waits until the tool has changed the
// mode, then sends Ctrl-C to the console, which it ignores itself, and
// ends the tool itself should it still be there 8 s later.
constexpr const char* modeReporterSource = R"(#include <windows.h>
#include <stdio.h>
#include <string.h>
static BOOL WINAPI keepRunning(DWORD event) { (void)event; return TRUE; }
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  FILE* report = fopen(argv[1], "w");
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0, status = 0;
  if (!report || !GetConsoleMode(input, &mode)) return 3;
  SetConsoleMode(input, mode & ~ENABLE_PROCESSED_INPUT);
  GetConsoleMode(input, &mode);
  fprintf(report, "%lx ", mode);
  SetConsoleCtrlHandler(keepRunning, TRUE);
  STARTUPINFOA startup = {sizeof startup};
  PROCESS_INFORMATION tool;
  if (!CreateProcessA(NULL, argv[3], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &tool)) return 4;
  if (strcmp(argv[2], "interrupt") == 0) {
    for (int waited = 0; waited < 2000 && GetConsoleMode(input, &mode) && !(mode & ENABLE_PROCESSED_INPUT); ++waited) {
      Sleep(5);
    }
    Sleep(100);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  int stuck = 0;
  if (WaitForSingleObject(tool.hProcess, strcmp(argv[2], "interrupt") == 0 ? 8000 : INFINITE) == WAIT_TIMEOUT) {
    stuck = 1;
    TerminateProcess(tool.hProcess, 3);
    WaitForSingleObject(tool.hProcess, INFINITE);
  }
  GetExitCodeProcess(tool.hProcess, &status);
  GetConsoleMode(input, &mode);
  fprintf(report, "%lx %lu %d\n", mode, status, stuck);
  return fclose(report) == 0 ? 0 : 5;
}
)";

// The name Wine gives a file of the Unix file system: on drive Z:, its root.
std::string windowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

// Builds a Windows program of the test's own into the directory given with
// MinGW-w64's C compiler, which the Windows build needs anyway. False, with
// the test skipped, where it cannot build; a failure where CI=true.
#define BUILD_WINDOWS_PROGRAM(dir, name, source)                                                        \
  if (!buildWindowsProgram(dir, name, source)) {                                                         \
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "MinGW-w64 cannot build"; \
    GTEST_SKIP() << "MinGW-w64's C compiler cannot build " name;                                         \
  }
bool buildWindowsProgram(const TempDir& dir, const std::string& name, const char* source) {
  writeFile(dir / (name + ".c"), source);
  const std::string compile =
      "x86_64-w64-mingw32-gcc-posix -o '" + dir / (name + ".exe") + "' '" + dir / (name + ".c") + "'";
  return std::system(compile.c_str()) == 0;
}

// A program may take the console's input mode for its own, but not keep it:
// a shell, or the program that started the tool, gets it back as it was, on
// a normal end, on an error end and after Ctrl-C, which the system's own
// handling ends without the exit routines.
TEST(Windows, TheConsoleInputModeIsPutBackAtEveryEnd) {
  SKIP_UNLESS_WINDOWS();
  if (!terminalMissing().empty()) GTEST_SKIP() << terminalMissing();
  TempDir dir;
  BUILD_WINDOWS_PROGRAM(dir, "reporter", modeReporterSource);
  writeFile(dir / "song.wav", wave("x"));
  // So many chunk lines that Wine's console is still drawing them when
  // Ctrl-C comes, and no data chunk: a run that was not interrupted says so.
  std::string chunks;
  for (int i = 0; i < 3000; ++i) chunks += chunk("abcd", "");
  writeFile(dir / "long.wav", riff(chunks));

  std::vector<std::string> reporter = toolCommand();
  const std::string tool = windowsPath(reporter.back());
  reporter.back() = dir / "reporter.exe";
  const struct {
    const char* what;
    const char* name;
    bool interrupt;
    int status;
    std::string lastRow;  // the tool's last row, when it was not interrupted
  } cases[] = {
      {"a normal end", "song.wav", false, 0, completed},
      {"an error end", "none.wav", false, 1, notFound("none.wav")},
      {"Ctrl-C", "long.wav", true, 0, ""},
  };
  for (const auto& c : cases) {
    TerminalRun run;
    run.command = reporter;
    Screen screen = runInTerminal(60, 8, {"report", c.interrupt ? "interrupt" : "wait", tool + " " + c.name},
                                  dir.path(), run);
    EXPECT_EQ(screen.status, 0) << c.what << ": the reporting program failed";
    std::istringstream report(readFile(dir / "report"));
    unsigned long before = 0, after = 1, status = 99;
    int stuck = 1;
    report >> std::hex >> before >> after >> std::dec >> status >> stuck;
    EXPECT_EQ(before & 1, 0U) << c.what << ": processed input was still on before the tool";
    EXPECT_EQ(after, before) << c.what;
    if (c.interrupt && stuck) {
      // Once in some tens of runs on a loaded machine, Wine's own end of a
      // process stopped by Ctrl-C in the middle of a console write never
      // completes: the main thread is gone, one thread waits on a lock for
      // ever, after the tool's handlers have run (the mode is back, as
      // checked above). The starting program then ends it itself.
      std::cerr << c.what << ": Wine's end of the process did not complete, and the reporting program ended it\n";
      continue;
    }
    EXPECT_EQ(stuck, 0) << c.what << ": the reporting program had to end the tool";
    // Wine ends a program stopped by Ctrl-C with status 0, Windows with STATUS_CONTROL_C_EXIT.
    if (!c.interrupt) {
      EXPECT_EQ(status, static_cast<unsigned long>(c.status)) << c.what;
    }
    std::vector<std::string> shown = screen.rows;
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    if (!c.lastRow.empty()) {
      EXPECT_EQ(shown.back(), c.lastRow) << c.what;
    } else if (!shown.empty()) {
      // Ctrl-C comes once the tool has begun, wherever its walk has got to
      // by then, on a loaded machine even before its first line: the run
      // does not reach its end.
      EXPECT_NE(shown.back(), dataNotFound) << c.what << ": the walk was to be interrupted";
    }
  }
}

// A Windows program that starts the command line it is given with a
// standard output handle that is not valid in the new process, as a parent
// that passes a handle it has closed would, and exits with its status. The
// handle value must be one that the process's own files will get: it
// starts the tool as a debugger would and, at the loader's first
// breakpoint, once the system has taken the standard handles over, closes
// the handle it gave as standard output there and one below it. The next
// handles the tool opens get those two values, the input first.
constexpr const char* staleOutputStarterSource = R"(#include <windows.h>
#include <stdio.h>
static int closeIn(HANDLE process, HANDLE handle) {
  HANDLE mine;
  if (!DuplicateHandle(process, handle, GetCurrentProcess(), &mine, 0, FALSE,
                       DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) return 0;
  return CloseHandle(mine);
}
int main(int argc, char** argv) {
  if (argc != 2) return 200;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE below = CreateFileA("NUL", GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, NULL);
  HANDLE out = CreateFileA("NUL", GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, NULL);
  if (below == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 201;
  STARTUPINFOA startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION tool;
  if (!CreateProcessA(NULL, argv[1], NULL, NULL, TRUE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &startup, &tool)) return 202;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) return 203;
    DWORD how = DBG_CONTINUE;
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile) {
      CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) {
      CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      return 204;
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
        if (!closeIn(tool.hProcess, below) || !closeIn(tool.hProcess, out)) return 205;
        if (!DebugActiveProcessStop(tool.dwProcessId)) return 206;
        break;
      }
      how = DBG_EXCEPTION_NOT_HANDLED;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
  }
  DWORD status = 207;
  WaitForSingleObject(tool.hProcess, INFINITE);
  GetExitCodeProcess(tool.hProcess, &status);
  return (int)status;
}
)";

// The Windows side of the closed standard descriptors: a standard output
// handle that is not valid at start-up is never written to, so the console
// lines cannot land in the file that gets its value.
TEST(Windows, AStandardOutputNotValidAtStartUpNeverCatchesTheOutput) {
  SKIP_UNLESS_WINDOWS();
  TempDir dir;
  BUILD_WINDOWS_PROGRAM(dir, "starter", staleOutputStarterSource);
  const std::string input = wave(pattern(70000));
  writeFile(dir / "song.wav", input);
  std::vector<std::string> starter = toolCommand();
  const std::string tool = windowsPath(starter.back());
  starter.back() = dir / "starter.exe";
  ToolRun run = runTool({tool + " song.wav"}, in(dir.path()).through(starter));
  EXPECT_EQ(run.status, 0) << "the starting program ends with 200 and more when it fails";
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir / "song.wav"), input);
  const std::string stripped = readFile(dir / "song.wav.stripped");
  EXPECT_EQ(stripped.substr(0, 40), pattern(70000).substr(0, 40)) << "console lines at the start of the file";
  EXPECT_TRUE(stripped == pattern(70000)) << stripped.size() << " bytes";
}

// A close that reports a write-back error, as on a network share, means
// the file may not hold what was written: it is not published, and the
// earlier output, deleted before the copy, is not brought back. Run with a
// build of the tool whose C runtime reports a failure at every fclose
// (TAMBERLO_TOOL_FAILING_CLOSE, which the Windows step of tests/run-all
// sets).
TEST(Windows, AFailedCloseIsNotPublished) {
  SKIP_UNLESS_WINDOWS();
  const char* failing = std::getenv("TAMBERLO_TOOL_FAILING_CLOSE");
  if (!failing || !*failing) GTEST_SKIP() << "needs TAMBERLO_TOOL_FAILING_CLOSE, the build whose every fclose fails";
  std::vector<std::string> command;
  std::istringstream words(failing);
  for (std::string word; words >> word;) command.push_back(word);
  TempDir dir;
  writeFile(dir / "song.wav", wave(pattern(70000)));
  writeFile(dir / "song.wav.stripped", "earlier output");
  ToolRun run = runTool({"song.wav"}, in(dir.path()).through(command));
  EXPECT_EQ(run.out, banner() + walkLines + startLines("song.wav.stripped") + "45" "32813" "65581" + lines({notWritten}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"song.wav"});
}

// A Windows program that starts the command line it is given, its standard
// error into a file, on the console they share, and waits until the
// directory holds the scratch files and the finished outputs asked for (or
// 20 s have passed, or the tool has ended). It then sends the console
// event: Ctrl-C as the key typed into the console's input; Ctrl-Break and
// a closed console as the system delivers every console event, a thread
// started in the process at the console library's control routine, since
// Wine's console sends Ctrl-C alone. It writes to a report the scratch
// files and outputs it saw, the tool's exit status and whether it had to
// end the tool itself, 10 s later.
constexpr const char* consoleEventSenderSource = R"(#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static BOOL WINAPI keepRunning(DWORD event) { (void)event; return TRUE; }
static int matches(const char* pattern) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do ++count; while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}
int main(int argc, char** argv) {
  if (argc != 9) return 200;
  FILE* report = fopen(argv[1], "w");
  if (!report) return 201;
  SetConsoleCtrlHandler(keepRunning, TRUE);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE err = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
  if (err == INVALID_HANDLE_VALUE) return 202;
  STARTUPINFOA startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = err;
  PROCESS_INFORMATION tool;
  if (!CreateProcessA(NULL, argv[8], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &tool)) return 203;
  int scratch = 0, finished = 0;
  for (int waited = 0; waited < 20000; ++waited) {
    scratch = matches(argv[4]);
    finished = matches(argv[6]);
    if ((scratch >= atoi(argv[5]) && finished >= atoi(argv[7])) || WaitForSingleObject(tool.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  if (strcmp(argv[3], "ctrl-c") == 0) {
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, 0, NULL);
    INPUT_RECORD key;
    memset(&key, 0, sizeof key);
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'C';
    key.Event.KeyEvent.uChar.AsciiChar = 3;
    key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    if (!WriteConsoleInputA(input, &key, 1, &written)) return 204;
  } else {
    FARPROC routine = GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine");
    if (!routine) routine = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
    DWORD_PTR event = strcmp(argv[3], "ctrl-break") == 0 ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
    if (!routine || !CreateRemoteThread(tool.hProcess, NULL, 0, (LPTHREAD_START_ROUTINE)(void (*)(void))routine,
                                        (void*)event, 0, NULL)) return 205;
  }
  int stuck = 0;
  if (WaitForSingleObject(tool.hProcess, 10000) == WAIT_TIMEOUT) {
    stuck = 1;
    TerminateProcess(tool.hProcess, 3);
    WaitForSingleObject(tool.hProcess, INFINITE);
  }
  DWORD status = 0;
  GetExitCodeProcess(tool.hProcess, &status);
  fprintf(report, "%d %d %lu %d\n", scratch, finished, status, stuck);
  return fclose(report) == 0 ? 0 : 206;
}
)";

// A data chunk right behind the form header, held sparse, so that a big
// copy costs no disk for its input, with a pattern at its start and at its
// end, so that a complete copy shows.
void writeSparseWave(const std::string& path, std::uint32_t size, unsigned seed) {
  const std::string head = "RIFF" + le32(12 + size) + "WAVE" + header("data", size) + pattern(1000, seed);
  const std::string tail = pattern(1000, seed + 1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = fd >= 0 && ftruncate(fd, 20 + static_cast<off_t>(size)) == 0 &&
                       pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                       pwrite(fd, tail.data(), tail.size(), 20 + size - 1000) == static_cast<ssize_t>(tail.size());
  if (fd >= 0) close(fd);
  ASSERT_TRUE(written) << path << ": " << std::strerror(errno);
}

bool isCompleteStripped(const std::string& path, std::uint32_t size, unsigned seed) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || info.st_size != static_cast<off_t>(size)) return false;
  const std::string bytes = readFile(path);
  return bytes.compare(0, 1000, pattern(1000, seed)) == 0 &&
         bytes.compare(size - 1000, 1000, pattern(1000, seed + 1)) == 0;
}

// Four jobs mid-copy, each into a scratch file of its own, and an output
// finished before them: a console event ends the batch with every scratch
// file gone, the finished outputs whole, no partial output under its name,
// and the batch's last words, with the signal number a POSIX shell shows.
TEST(Windows, AConsoleEventMidBatchLeavesWholeOutputsOnlyAndTheSummary) {
  SKIP_UNLESS_WINDOWS();
  TempDir tools;
  BUILD_WINDOWS_PROGRAM(tools, "sender", consoleEventSenderSource);
  std::vector<std::string> sender = toolCommand();
  const std::string batch = windowsPath(batchCommand().back());
  sender.back() = tools / "sender.exe";
  // The first file is done at once; the others take long enough that the
  // event comes while four are in flight.
  constexpr int files = 8;
  constexpr std::uint32_t small = 1U << 20, big = 512U << 20;
  auto sizeOf = [&](int i) { return i == 0 ? small : big; };
  const struct {
    const char* event;
    int signal;
  } cases[] = {{"ctrl-c", 2}, {"ctrl-break", 21}, {"close", 1}};
  for (const auto& c : cases) {
    TempDir dir;
    std::string command = batch + " -j4";
    for (int i = 0; i < files; ++i) {
      const std::string name = "big" + std::to_string(i) + ".wav";
      writeSparseWave(dir / name, sizeOf(i), static_cast<unsigned>(i));
      command += " " + name;
    }
    PseudoTerminalRun run;
    run.command = sender;
    int status = -1;
    runOnPseudoTerminal({windowsPath(dir / "report"), windowsPath(dir / "err"), c.event,
                         windowsPath(dir / ".big*"), "4", windowsPath(dir / "*.stripped"), "1", command},
                        dir.path(), run, status);
    EXPECT_EQ(status, 0) << c.event << ": the sending program failed";
    std::istringstream report(readFile(dir / "report"));
    int scratchSeen = 0, finishedSeen = 0, stuck = 1;
    unsigned long toolStatus = 99;
    report >> scratchSeen >> finishedSeen >> toolStatus >> stuck;
    EXPECT_GE(scratchSeen, 4) << c.event << ": the four jobs were not in flight at once";
    EXPECT_GE(finishedSeen, 1) << c.event;
    EXPECT_EQ(stuck, 0) << c.event << ": the sending program had to end the tool";
    const std::string err = readFile(dir / "err");
    unlink((dir / "report").c_str());
    unlink((dir / "err").c_str());
    int complete = 0;
    for (const std::string& name : entriesOf(dir.path())) {
      EXPECT_FALSE(name.starts_with(".")) << c.event << ": " << name << " was left";
      if (!name.ends_with(".stripped")) continue;
      const int i = std::stoi(name.substr(3));
      EXPECT_TRUE(isCompleteStripped(dir / name, sizeOf(i), static_cast<unsigned>(i))) << c.event << ": " << name;
      ++complete;
    }
    EXPECT_TRUE(exists(dir / "big0.wav.stripped")) << c.event << ": the output finished before the event";
    EXPECT_LT(complete, files) << c.event << ": the batch was to be ended mid-copy";
    // Counted are the files reported done; an output named in the moment
    // before the event is complete, and not yet counted.
    unsigned long long counted = 0;
    EXPECT_EQ(std::sscanf(err.c_str(), "tamberlo-batch: %llu stripped, 0 failed, 0 skipped, ", &counted), 1)
        << c.event << "\n" << err;
    EXPECT_LE(counted, static_cast<unsigned long long>(complete)) << c.event;
    EXPECT_TRUE(err.ends_with(" s; ended by signal " + std::to_string(c.signal) + "\n")) << c.event << "\n" << err;
  }
}

// Every entry of a directory and its bytes; a directory as itself.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : entriesOf(directory)) {
    struct stat info;
    const std::string path = directory + "/" + name;
    contents[name] = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? "(a directory)" : readFile(path);
  }
  return contents;
}

// The lines of standard error, in order but for the jobs' lines, which come
// as they finish, and with the summary's time left out.
std::vector<std::string> comparableLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) return lines;
  std::string& summary = lines.back();
  summary = summary.substr(0, summary.find(" bytes in "));
  std::sort(lines.begin(), lines.end() - 1);
  return lines;
}

TEST(Windows, FourJobsGiveWhatOneJobGives) {
  SKIP_UNLESS_WINDOWS();
  std::map<std::string, std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".wav";
    const std::string data = pattern(static_cast<std::size_t>(i) * 7919 % 200000, static_cast<unsigned>(i));
    switch (i % 5) {
      case 0: inputs[name] = riff(fmtChunk() + chunk("data", data)); break;
      case 1: inputs[name] = riff(chunk("LIST", "abc") + fmtChunk() + chunk("data", data) + chunk("LIST", "x")); break;
      case 2: inputs[name] = riff(fmtChunk() + chunk("data", data + "tail")).substr(0, 3000); break;
      case 3: inputs[name] = "not a wave file\n"; break;
      default: inputs[name] = riff(fmtChunk() + chunk("data", "")); break;
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : inputs) names.push_back(name);
  std::map<std::string, ToolRun> runs;
  std::map<std::string, std::map<std::string, std::string>> left;
  for (const char* jobs : {"-j1", "-j4"}) {
    TempDir dir;
    for (const auto& [name, bytes] : inputs) writeFile(dir / name, bytes);
    // An earlier output, replaced, and a directory at an output name, refused.
    writeFile(dir / "f100.wav.stripped", "earlier output");
    ASSERT_EQ(mkdir((dir / "f105.wav.stripped").c_str(), 0755), 0);
    std::vector<std::string> args = {jobs};
    args.insert(args.end(), names.begin(), names.end());
    runs[jobs] = runBatch(args, in(dir.path()));
    left[jobs] = contentsOf(dir.path());
  }
  EXPECT_EQ(runs["-j4"].status, runs["-j1"].status);
  EXPECT_EQ(runs["-j1"].status, 1);
  EXPECT_EQ(runs["-j4"].out, runs["-j1"].out);
  EXPECT_EQ(comparableLines(runs["-j4"].err), comparableLines(runs["-j1"].err)) << runs["-j4"].err;
  EXPECT_TRUE(left["-j4"] == left["-j1"]);
  EXPECT_EQ(left["-j1"]["f100.wav.stripped"], pattern(0, 0));
  EXPECT_EQ(left["-j1"]["f101.wav.stripped"], pattern(7919, 1));
}

}  // namespace
}  // namespace tamberlo::test
