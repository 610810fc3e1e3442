// Command lines through the command interpreter, with DOS program lookup.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

bool EndsWithBat(std::string_view name) {
  return name.size() >= 4 && UpperAscii(name.substr(name.size() - 4)) == ".BAT";
}

bool HasSeparator(std::string_view word) {
  return word.find_first_of("/\\") != std::string_view::npos ||
         (word.size() >= 2 && word[1] == ':');
}

// The directories of the search path; empty entries (which the shell
// would read as the current directory) are left out.
std::vector<std::string> SearchDirs(const std::string& searchPath) {
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    size_t end = searchPath.find(':', start);
    std::string dir = searchPath.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && dir != ".") dirs.push_back(dir);
    if (end == std::string::npos) return dirs;
    start = end + 1;
  }
}

// True when a program of that name is found on the search path.
bool OnSearchPath(const std::string& word, const std::string& searchPath) {
  for (const std::string& dir : SearchDirs(searchPath))
    if (IsExecutableFile(dir + "/" + word)) return true;
  return false;
}

// A batch file on the search path, matched case-blind; "" when none.
std::string BatchOnSearchPath(const std::string& name, const std::string& searchPath) {
  for (const std::string& dir : SearchDirs(searchPath)) {
    std::string candidate = HostPath(dir + "/" + name);
    if (IsRegularFile(candidate)) return candidate;
  }
  return {};
}

// The shell text that runs the program word `word` as DOS would find it:
// the file as named (a .BAT through /bin/sh), a command on the search path,
// else WORD.BAT, matched case-blind. "" keeps the word as written.
//
// A word with a directory is taken where it points. A bare word is looked
// up on the search path only, never in the current directory: the door runs
// its archivers inside the work directory, which holds files a caller sent,
// and an uploaded PKZIP.BAT must never run.
std::string ResolveProgramWord(const std::string& word, const std::string& searchPath) {
  if (HasSeparator(word)) return ProgramCommand(word);
  if (EndsWithBat(word)) {
    std::string bat = BatchOnSearchPath(word, searchPath);
    return bat.empty() ? std::string() : "/bin/sh " + QuoteArgument(bat);
  }
  if (OnSearchPath(word, searchPath)) return {};
  std::string bat = BatchOnSearchPath(word + ".BAT", searchPath);
  if (!bat.empty()) return "/bin/sh " + QuoteArgument(bat);
  return {};
}

// Where the program word lies in a command line: up to the first blank or
// shell operator. False when the line has none that can be looked up.
bool ProgramWordSpan(std::string_view commandLine, size_t& start, size_t& end) {
  start = commandLine.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  char first = commandLine[start];
  if (first == '\'' || first == '"' || first == '$' || first == '(') return false;
  end = commandLine.find_first_of(" \t;|&<>()", start);
  if (end == std::string_view::npos) end = commandLine.size();
  return end > start;
}

// Splits off the program word and puts what runs it in its place.
std::string RewriteProgramWord(std::string_view commandLine, const std::string& searchPath) {
  size_t start = 0, end = 0;
  if (!ProgramWordSpan(commandLine, start, end)) return std::string(commandLine);
  std::string word(commandLine.substr(start, end - start));
  std::string replacement = ResolveProgramWord(word, searchPath);
  if (replacement.empty()) return std::string(commandLine);
  return std::string(commandLine.substr(0, start)) + replacement +
         std::string(commandLine.substr(end));
}

std::string Interpreter() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && *comspec && IsExecutableFile(comspec)) return comspec;
  return "/bin/sh";
}

}  // namespace

std::string ProgramCommand(std::string_view path) {
  std::string host = HostPath(path);
  if (!IsRegularFile(host)) {
    std::string bat = HostPath(std::string(path) + ".BAT");
    if (IsRegularFile(bat)) return "/bin/sh " + QuoteArgument(bat);
  }
  return (EndsWithBat(host) ? "/bin/sh " : "") + QuoteArgument(host);
}

std::string ProgramFile(std::string_view path) {
  std::string host = HostPath(path);
  if (IsRegularFile(host)) return host;
  std::string bat = HostPath(std::string(path) + ".BAT");
  return IsRegularFile(bat) ? bat : std::string();
}

std::string QuoteArgument(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\0') continue;  // a command line cannot carry NUL
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string ChildSearchPath() {
  const char* path = std::getenv("PATH");
  const std::string inherited = path ? path : "/usr/bin:/bin";
  const std::string own = ExecutableDir() + ":";
  // Once is enough when the PATH already begins with it.
  return inherited.rfind(own, 0) == 0 ? inherited : own + inherited;
}

std::string FindCommandProgram(std::string_view commandLine, const std::string& searchPath) {
  size_t start = 0, end = 0;
  if (!ProgramWordSpan(commandLine, start, end)) return {};
  std::string word(commandLine.substr(start, end - start));
  if (HasSeparator(word)) return ProgramFile(word);
  if (EndsWithBat(word)) return BatchOnSearchPath(word, searchPath);
  for (const std::string& dir : SearchDirs(searchPath))
    if (IsExecutableFile(dir + "/" + word)) return dir + "/" + word;
  return BatchOnSearchPath(word + ".BAT", searchPath);
}

std::string ExecutableDir() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || size_t(n) >= buffer.size()) return CurrentDir();
  buffer.resize(size_t(n));
  size_t slash = buffer.find_last_of('/');
  if (slash == std::string::npos) return CurrentDir();
  if (slash == 0) return "/";
  return buffer.substr(0, slash);
}

ChildOutcome RunCommand(std::string_view commandLine) {
  ChildOutcome outcome;
  std::string searchPath = ChildSearchPath();
  std::string command = RewriteProgramWord(commandLine, searchPath);
  std::string shell = Interpreter();
  outcome.command = command;
  outcome.searchPath = searchPath;

  // Everything the child needs is built before fork.
  std::vector<std::string> envText;
  envText.push_back("PATH=" + searchPath);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string dashC = "-c";
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};

  // A pipe that closes on exec tells whether the program started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    outcome.startError = errno;
    return outcome;
  }
  pid_t pid = fork();
  if (pid < 0) {
    outcome.startError = errno;
    close(report[0]);
    close(report[1]);
    return outcome;
  }
  if (pid == 0) {
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(shell.c_str(), argv, envp.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      outcome.startError = errno;
      return outcome;
    }
  }
  if (got > 0) {  // the interpreter could not be started
    outcome.startError = err;
    return outcome;
  }
  outcome.started = true;
  if (WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
    outcome.returnCode = outcome.exitStatus;
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

int RunCommandLine(std::string_view commandLine) {
  return RunCommand(commandLine).returnCode;
}

std::string DescribeOutcome(const ChildOutcome& outcome) {
  if (!outcome.started)
    return "could not be started: " + std::string(std::strerror(outcome.startError));
  if (outcome.signal != 0)
    return "was ended by signal " + std::to_string(outcome.signal) + " (" +
           strsignal(outcome.signal) + ")";
  std::string text = "exited with status " + std::to_string(outcome.exitStatus);
  // The shell's own codes for a program word it could not find or run.
  if (outcome.exitStatus == 127)
    text += " (a program it names was not found; PATH=" + outcome.searchPath + ")";
  else if (outcome.exitStatus == 126)
    text += " (a program it names could not be run: not executable)";
  return text;
}

long FreeMemoryBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  unsigned long long bytes = static_cast<unsigned long long>(info.freeram) * info.mem_unit;
  return bytes > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : long(bytes);
}

}  // namespace platform
