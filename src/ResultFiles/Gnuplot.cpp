/*
 * Turns a gnuplot script and its data files into the bytes of a PNG by running gnuplot as a child
 * process. Draw writes the input into a fresh private folder, starts gnuplot there, waits for it
 * and reads the figure back before the folder is removed. Folder, files and child are registered
 * with TemporaryFiles while they exist, so the order of registering, creating and removing
 * matters. The remaining functions help callers to build a script: they clean label text, lay out
 * panels and test whether gnuplot can be found.
 */
#include "Gnuplot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OutputFile.h"
#include "TemporaryFiles.h"

extern char** environ;

namespace {

// The private folder and everything in it, removed at the end; tracked so
// that an interrupted run removes it too.
class PrivateFolder {
public:
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fnv-figure-XXXXXX";
    // Held back from mkdtemp to Track, so that no signal leaves the folder untracked.
    const TemporaryFiles::HeldSignals held;
    // mkdtemp replaces the X's in place, so the pattern is the real name only after success. On
    // failure path stays empty, which Draw takes as the sign of it.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    TemporaryFiles::Track(path, TemporaryFiles::Kind::Folder);
  }
  ~PrivateFolder() {
    // Files go first because rmdir removes only an empty folder. Each name is untracked after its
    // removal, so an interruption in between still finds it registered. A file gnuplot never made
    // just lets unlink fail.
    for (const std::string& name : names) {
      ::unlink((path + "/" + name).c_str());
      TemporaryFiles::Untrack(path + "/" + name);
    }
    if (path.empty()) return;
    ::rmdir(path.c_str());
    TemporaryFiles::Untrack(path);
  }
  // A file of the folder, written here or by gnuplot.
  void Expect(const std::string& name) {
    names.push_back(name);
    TemporaryFiles::Track(path + "/" + name);
  }
  bool Put(const std::string& name, const std::string& content) {
    // Registered before it is created, so the file is at no moment on disk but unknown to the
    // cleanup.
    Expect(name);
    std::ofstream out(path + "/" + name, std::ios::binary);
    out << content;
    // Flushing here brings out write errors, such as a full disk, that buffering would hide until
    // the stream closes.
    return static_cast<bool>(out.flush());
  }
  std::string path;
  std::vector<std::string> names;
};

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

std::string Gnuplot::Label(const std::string& text) {
  std::string label;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '.' || c == ',' || c == '_' || c == '-';
    // Works byte by byte, so a UTF-8 character of two bytes becomes two underscores.
    label += plain ? c : '_';
  }
  return label;
}

std::string Gnuplot::UnitLabel(const std::string& bracketed) {
  std::string label;
  for (char c : bracketed) {
    // isalnum is undefined for negative values, which a plain char can hold for UTF-8 bytes.
    // "[m^2]" becomes "[m?2]".
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = std::isalnum(u) || u >= 0x80 || std::string(" .,/%-+()[]").find(c) != std::string::npos;
    label += plain ? c : '?';
  }
  return label;
}

bool Gnuplot::Installed() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/bin:/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in PATH stands for the current directory.
    if (folder.empty()) folder = ".";
    if (::access((folder + "/gnuplot").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Gnuplot::Draw(const std::string& script,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& target) {
  // Declared first, so that its destructor cleans up on every return and throw below.
  PrivateFolder folder;
  if (folder.path.empty())
    throw OutputError(target + ": cannot make a private folder for gnuplot: " + std::strerror(errno));
  bool written = folder.Put("plot.gp", script);
  // Put stands before && so that it runs even after an earlier failure, while written stays false
  // once it was false.
  for (const auto& [name, content] : files) written = folder.Put(name, content) && written;
  folder.Expect("figure.png");
  folder.Expect("gnuplot.log");
  if (!written) throw OutputError(target + ": cannot write gnuplot's input in " + folder.path);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order added: the change of folder comes first, so the
  // relative gnuplot.log is created inside it.
  posix_spawn_file_actions_addchdir_np(&actions, folder.path.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "gnuplot.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Duplicating the descriptor instead of opening the log twice gives both streams one file
  // offset, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  char program[] = "gnuplot";
  char argument[] = "plot.gp";
  char* argv[] = {program, argument, nullptr};
  pid_t pid = 0;
  int spawned = 0;
  {
    // A signal between the spawn and WatchChild would leave gnuplot running:
    // held back until the handler knows the child, which starts with the
    // mask from before the hold.
    const TemporaryFiles::HeldSignals held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &held.Before());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    spawned = posix_spawnp(&pid, "gnuplot", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) TemporaryFiles::WatchChild(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT) throw OutputError(target + ": gnuplot is not installed (Debian package gnuplot-nox)");
  if (spawned != 0) throw OutputError(target + ": cannot run gnuplot: " + std::strerror(spawned));
  int status = 0;
  // A signal can interrupt the wait without the child having ended; only then is it repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once the child is reaped its number may go to another process, so the handler must no longer
  // hold it.
  TemporaryFiles::WatchChild(0);

  std::ifstream png(folder.path + "/figure.png", std::ios::binary);
  std::ostringstream image;
  image << png.rdbuf();
  // A missing figure and an empty one both leave image empty, so they count as failure even when
  // gnuplot exits with 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || image.str().empty()) {
    std::ifstream log(folder.path + "/gnuplot.log");
    std::ostringstream text;
    text << log.rdbuf();
    // Exit status 127 is the convention for a program that could not be executed, for the case
    // where the spawn itself reported success.
    const std::string reason = WIFEXITED(status) && WEXITSTATUS(status) == 127
                                   ? "gnuplot is not installed (Debian package gnuplot-nox)"
                                   : "gnuplot could not draw it: " + FirstLine(text.str());
    throw OutputError(target + ": " + reason);
  }
  return image.str();
}

Gnuplot::PanelGrid Gnuplot::Panels(std::size_t panels, std::size_t width, std::size_t height) {
  PanelGrid grid;
  // At least one column keeps the division below from dividing by zero. Seven panels give 3
  // columns and (7 + 2) / 3 = 3 rows, the last one partly filled.
  grid.columns = std::max<std::size_t>(1, std::min<std::size_t>(panels, 3));
  grid.rows = (panels + grid.columns - 1) / grid.columns;
  grid.head = "set terminal pngcairo size " + std::to_string(width * grid.columns) + "," +
              std::to_string(height * grid.rows) +
              " enhanced font 'DejaVu Sans,12' linewidth 1.4\nset output 'figure.png'\n"
              "set datafile separator '\\t'\n";
  return grid;
}
