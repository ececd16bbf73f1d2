#ifndef QUORVEL_PROGRAMRUN_H
#define QUORVEL_PROGRAMRUN_H

#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// How a program is started in its own process.
struct Launch {
  std::string workDir = ".";
  std::string stdoutPath;                  // empty: captured
  rlim_t fileSizeLimit = RLIM_INFINITY;    // a write beyond fails with EFBIG, not a signal
  rlim_t openFileLimit = RLIM_INFINITY;
  rlim_t addressSpaceLimit = RLIM_INFINITY;  // bytes; an allocation beyond fails
  bool asNobody = false;                   // user and group 65534, whom permissions stop
  std::vector<std::pair<std::string, std::string>> environment;  // set for the program
  std::vector<int> ignoredSignals;         // ignored from the start, as nohup does
};

// Starts exe with args; its standard output and error go to outPath and errPath.
pid_t Start(const std::string& exe, const std::vector<std::string>& args, const Launch& launch,
            const std::string& outPath, const std::string& errPath);
// Waits for the program and reads what it wrote.
RunResult Finish(pid_t pid, const std::string& outPath, const std::string& errPath);
// Start and Finish, standard output and error captured.
RunResult Run(const std::string& exe, const std::vector<std::string>& args, const Launch& launch = Launch());

// Runs a program with arguments in workDir, standard output and error
// captured.
RunResult RunCommand(const std::string& program, const std::string& workDir,
                     std::vector<std::string> args);

// Whether a program started as nobody (Launch::asNobody) runs at all.
bool NobodyCanRun(const std::string& exe);

// The whole file, empty when it cannot be read.
std::string Slurp(const std::string& path);

bool Exists(const std::string& path);

// A run of fnv with a stand-in gnuplot on the PATH that keeps each figure's
// script (plot.gp) and data files in a folder of its own under workDir/keep;
// figures: those folders by the first title of their scripts.
struct FiguresKept {
  RunResult run;
  std::map<std::string, std::string> figures;
};
FiguresKept RunKeepingFigures(const std::string& exe, const std::string& workDir, const std::vector<std::string>& args);

}  // namespace testsupport

#endif
