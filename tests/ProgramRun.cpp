/*
 * Launches a program in a child process under chosen restrictions and collects its exit status and
 * output through files. Run joins the two halves: Start forks and prepares the child, Finish waits
 * for it and then reads the files back. Both must get the same two paths, as nothing else links
 * them. The remaining launchers each fill a Launch and go through Run.
 */
#include "ProgramRun.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

pid_t Start(const std::string& exe, const std::vector<std::string>& args, const Launch& launch,
            const std::string& outPath, const std::string& errPath) {
  // The parent leaves here with the child's pid, or -1 when fork fails. The rest runs in the
  // child, which quits through _exit so that output buffered by the parent is not flushed twice.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(launch.workDir.c_str()) != 0) _exit(126);
  const std::string out = launch.stdoutPath.empty() ? outPath : launch.stdoutPath;
  // Opened before the limits and the change of user, so that neither can stop the capture.
  // Relative paths count from workDir, as chdir came first.
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0) _exit(126);
  close(o);
  close(e);
  if (launch.fileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (launch.openFileLimit != RLIM_INFINITY) {
    const rlimit limit{launch.openFileLimit, launch.openFileLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  if (launch.addressSpaceLimit != RLIM_INFINITY) {
    const rlimit limit{launch.addressSpaceLimit, launch.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  for (int ignored : launch.ignoredSignals) signal(ignored, SIG_IGN);
  for (const auto& [name, value] : launch.environment) setenv(name.c_str(), value.c_str(), 1);
  // The user changes last: once root is given up, setgroups and setgid would be refused.
  if (launch.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

RunResult Finish(pid_t pid, const std::string& outPath, const std::string& errPath) {
  RunResult run;
  int status = 0;
  // A program ended by a signal leaves exitStatus at its initial value.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

RunResult Run(const std::string& exe, const std::vector<std::string>& args, const Launch& launch) {
  TempDir capture;
  // With launch.stdoutPath set, the out file is never created and the result's out is empty.
  const std::string out = capture.Path() + "/out", err = capture.Path() + "/err";
  return Finish(Start(exe, args, launch, out, err), out, err);
}

RunResult RunCommand(const std::string& program, const std::string& workDir,
                     std::vector<std::string> args) {
  Launch launch;
  launch.workDir = workDir;
  return Run(program, args, launch);
}

// Also false when the caller may not change user, since the child then exits with 126.
bool NobodyCanRun(const std::string& exe) {
  Launch launch;
  launch.workDir = "/";
  launch.asNobody = true;
  return Run(exe, {"--help"}, launch).exitStatus == 0;
}

FiguresKept RunKeepingFigures(const std::string& exe, const std::string& workDir, const std::vector<std::string>& args) {
  const std::string keep = workDir + "/keep", bin = workDir + "/bin";
  std::filesystem::create_directories(keep);
  std::filesystem::create_directories(bin);
  WriteFile(bin + "/gnuplot", "#!/bin/sh\nd=$(mktemp -d '" + keep + "/figure.XXXXXX') && cp ./* \"$d\"/ && "
                              "printf PNG > figure.png\n");
  ::chmod((bin + "/gnuplot").c_str(), 0755);
  Launch launch;
  launch.workDir = workDir;
  launch.environment.push_back({"PATH", bin + ":/usr/bin:/bin"});
  FiguresKept kept{Run(exe, args, launch), {}};
  for (const auto& entry : std::filesystem::directory_iterator(keep)) {
    const std::string script = Slurp(entry.path().string() + "/plot.gp");
    const std::size_t title = script.find("title '");
    // The 7 skips "title '" itself: in "set title 'Stress'" title is 4, the text starts at 11 and
    // the closing quote is at 17, so the length is 17 - 4 - 7 = 6.
    kept.figures[script.substr(title + 7, script.find('\'', title + 7) - title - 7)] = entry.path().string();
  }
  return kept;
}

}  // namespace testsupport
