#include "tests/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/process.h"
#include "tests/tool.h"

namespace tamberlo::test {

namespace {

// Nothing a test waits for takes more than a fraction of this.
constexpr unsigned deadlineSeconds = 20;

// The pane's path (which a terminal program may set, as it may the title)
// once the tool has ended; the title is left to what the tool does to it.
constexpr const char* endPath = "tamberlo-ended";

// Runs a program and collects its standard output. A program still running
// at the deadline is ended, so a hanging tool fails its test instead of
// holding it up.
Collected runProgram(const std::vector<std::string>& command) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t child = startProcess(command, [&] {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // tmux reads the bytes the tool writes as UTF-8 only under a UTF-8 locale,
    // and the tests' own server is no nested session of a tmux they run in.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    alarm(deadlineSeconds);
  });
  close(out[1]);
  return collectProcess(child, out[0], -1);
}

// In the child, before the tool is started.
void useLocale(const Locale& locale) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  for (const std::string& word : locale) {
    const std::size_t equals = word.find('=');
    setenv(word.substr(0, equals).c_str(), word.substr(equals + 1).c_str(), 1);
  }
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Whether the tmux here is older than 3.2: "tmux 3.1c", "tmux next-3.4".
bool tmuxOlderThan32() {
  static const bool older = [] {
    std::string version = runProgram({"tmux", "-V"}).out;
    int major = 0, minor = 0;
    std::size_t digit = version.find_first_of("0123456789");
    if (digit == std::string::npos) return false;
    std::istringstream(version.substr(digit)) >> major;
    std::size_t dot = version.find('.', digit);
    if (dot != std::string::npos) std::istringstream(version.substr(dot + 1)) >> minor;
    return major < 3 || (major == 3 && minor < 2);
  }();
  return older;
}

// A tmux server of its own, on a socket in a directory of its own, gone with it.
class Server {
 public:
  Server() {
    writeFile(dir_ / "tmux.conf",
              // The pane stays when the tool exits, with nothing written over it.
              "set -g remain-on-exit on\n"
              "set -g remain-on-exit-format ''\n"
              "set -g status off\n"
              "set -g history-limit 1000\n" +
              // tmux before 3.2 flags a bell only in a window that is not
              // the session's current one; its hook runs for every bell.
              std::string(tmuxOlderThan32() ? "set -g bell-action any\n"
                                              "set-hook -g alert-bell \"run-shell 'touch " + path("bell") + "'\"\n"
                                            : ""));
  }
  ~Server() { tmux({"kill-server"}); }
  std::string path(const std::string& name) const { return dir_ / name; }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Collected tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", dir_ / "socket", "-f", dir_ / "tmux.conf"});
    return runProgram(args);
  }

 private:
  TempDir dir_;
};

// The window size that the terminal driver has for the pane, as the tool reads it.
std::pair<int, int> driverSize(const std::string& tty) {
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open the pane's terminal");
  struct winsize size {};
  int status = ioctl(fd, TIOCGWINSZ, &size);
  close(fd);
  if (status != 0) throw std::runtime_error("cannot read the pane's window size");
  return {size.ws_col, size.ws_row};
}

// Whether the process is stopped by a signal, as Linux tells it.
bool stopped(const std::string& pid) {
  std::string stat = readFile("/proc/" + pid + "/stat");
  std::size_t end = stat.rfind(')');  // the program's name may hold anything
  return end != std::string::npos && stat.compare(end, 3, ") T") == 0;
}

// The tool, held at its first write by the terminal, has settled its mode on
// the window it was started in; it goes on on a window of another size.
void resizeWhileHeld(Server& server, const std::string& pidFile, int columns, int rows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  const auto wait = [&](const char* what) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(what);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  std::string pid;
  while (!exists(pidFile) || (pid = readFile(pidFile)).find('\n') == std::string::npos) {
    wait("the tool was not started");
  }
  pid.erase(pid.find('\n'));
  while (!stopped(pid)) wait("the tool was not held at its first write");
  std::string tty = server.tmux({"display", "-p", "-t", "t", "#{pane_tty}"}).out;
  tty.erase(tty.find('\n'));
  server.tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  while (driverSize(tty) != std::pair{columns, rows}) wait("the window was not resized");
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  struct termios settings {};
  if (fd < 0 || tcgetattr(fd, &settings) != 0) throw std::runtime_error("cannot read the pane's settings");
  settings.c_lflag &= ~static_cast<tcflag_t>(TOSTOP);
  tcsetattr(fd, TCSANOW, &settings);
  close(fd);
  // The whole job was stopped, the tool and the shell that waits for it.
  kill(-std::stoi(pid), SIGCONT);
}

}  // namespace

std::string terminalMissing() {
  Collected version = runProgram({"tmux", "-V"});
  return version.status == 0 ? "" : "tmux cannot be run";
}

Screen runInTerminal(int columns, int rows, const std::vector<std::string>& args, const std::string& cwd,
                     bool joined) {
  TerminalRun run;
  run.joined = joined;
  return runInTerminal(columns, rows, args, cwd, run);
}

Screen runInTerminal(int columns, int rows, const std::vector<std::string>& args, const std::string& cwd,
                     const TerminalRun& run) {
  const bool joined = run.joined;
  Server server;
  std::vector<std::string> start = {"new-session", "-d",  "-s", "t", "-x", std::to_string(columns),
                                    "-y",          std::to_string(rows), "-c", cwd};
  // tmux does not always learn the exit status of a process that ends as soon
  // as it has started, nor read the last bytes of a terminal whose processes
  // have all gone, so a shell keeps the status in a file and the terminal
  // open. It then sets the pane's path, which changes nothing on the
  // screen: once tmux shows that path, it has read every byte the tool
  // wrote before it.
  const std::string statusFile = server.path("status"), pidFile = statusFile + ".pid";
  const bool resize = run.shrinkColumns > 0;
  // The pane's shell has the server's environment; the tool gets its own locale.
  std::string script = "unset LC_ALL LC_CTYPE LANG; ";
  for (const std::string& word : run.locale) script += "export '" + word + "'; ";
  if (!run.before.empty()) script += run.before + "; ";
  if (resize) {
    // A job of its own, in the background, stopped at its first write. The
    // job's shell keeps the tool's status: the outer shell's wait also
    // returns each time the job stops, and a stop it reported last would
    // stand for the status of a tool that has ended since.
    script += "set -m; stty tostop; ( \"$@\"; echo $? >\"$0\" ) & echo $! >\"$0.pid\"; "
              "while kill -0 $! 2>/dev/null; do wait $!; done; ";
  } else {
    script += "\"$@\"; echo $? >\"$0\"; ";
  }
  script += "printf '\\033]7;" + std::string(endPath) + "\\033\\\\'; exec sleep " +
            std::to_string(2 * deadlineSeconds);
  start.insert(start.end(), {"sh", "-c", script, statusFile});
  for (const std::string& word : run.command.empty() ? toolCommand() : run.command) start.push_back(word);
  start.insert(start.end(), args.begin(), args.end());
  if (server.tmux(start).status != 0) throw std::runtime_error("tmux new-session failed");
  if (resize) {
    resizeWhileHeld(server, pidFile, run.shrinkColumns, run.shrinkRows);
    columns = run.shrinkColumns;
    rows = run.shrinkRows;
  }

  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);;) {
    if (server.tmux({"display", "-p", "-t", "t", "#{pane_path}"}).out == std::string(endPath) + "\n") break;
    if (std::chrono::steady_clock::now() > deadline) {
      // What the pane shows says where it stopped.
      throw std::runtime_error("the tool did not end; the pane shows:\n" +
                               server.tmux({"capture-pane", "-p", "-t", "t"}).out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // A console of Wine's own draws from a process apart from the tool, which
  // may still be at it: the screen counts once it has stayed the same for a
  // while.
  std::vector<std::string> capture = {"capture-pane", "-p", "-t", "t", "-S", "-"};
  if (joined) capture.push_back("-J");
  Collected seen, state;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);;) {
    Collected nowSeen = server.tmux({capture.begin(), capture.end()});
    Collected nowState = server.tmux({"display", "-p", "-t", "t",
                                   "#{cursor_x} #{cursor_y} #{window_bell_flag} "
                                   "#{pane_width} #{pane_height}"});
    nowState.out += access(server.path("bell").c_str(), F_OK) == 0 ? " rang" : "";
    bool settled = nowSeen.out == seen.out && nowState.out == state.out;
    seen = nowSeen;
    state = nowState;
    if (settled || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Screen screen;
  screen.titleSet = server.tmux({"display", "-p", "-t", "t", "#{pane_title}"}).out !=
                    server.tmux({"display", "-p", "-t", "t", "#{host}"}).out;
  screen.attributes = server.tmux({"capture-pane", "-p", "-e", "-t", "t", "-S", "-"}).out.find('\x1b') !=
                      std::string::npos;
  int width = 0, height = 0, bell = 0;
  std::istringstream(state.out) >> screen.cursorColumn >> screen.cursorRow >> bell >> width >> height;
  std::istringstream(readFile(statusFile)) >> screen.status;
  if (width != columns || height != rows) throw std::runtime_error("tmux made a window of another size");
  ++screen.cursorColumn;
  ++screen.cursorRow;
  screen.bell = bell != 0 || state.out.find(" rang") != std::string::npos;
  std::vector<std::string> all = splitLines(seen.out);
  // tmux before 3.2 (Debian 11's) keeps the empty cells at the end of a
  // joined line as spaces; later ones, whose rows the tests expect, leave
  // them out.
  if (joined && tmuxOlderThan32()) {
    for (std::string& line : all) line.erase(line.find_last_not_of(' ') + 1);
  }
  std::size_t visible = joined ? all.size() : std::min(all.size(), static_cast<std::size_t>(rows));
  screen.history.assign(all.begin(), all.end() - static_cast<std::ptrdiff_t>(visible));
  screen.rows.assign(all.end() - static_cast<std::ptrdiff_t>(visible), all.end());
  return screen;
}

std::string runOnPseudoTerminal(const std::vector<std::string>& args, const std::string& cwd,
                                const PseudoTerminalRun& run, int& status) {
  std::vector<std::string> words = run.command.empty() ? toolCommand() : run.command;
  words.insert(words.end(), args.begin(), args.end());

  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(run.columns);
  size.ws_row = static_cast<unsigned short>(run.rows);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  pid_t child = startProcess(words, [&] {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    close(slave);
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    useLocale(run.locale);
    alarm(deadlineSeconds);
  });
  close(slave);
  // Once the tool has gone, reading gives what is left of its bytes.
  Collected collected = collectProcess(child, master, -1);
  status = collected.status;
  return collected.out;
}

}  // namespace tamberlo::test
