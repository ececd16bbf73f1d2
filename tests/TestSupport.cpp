/*
 * Gives the tests throwaway folders, runs of the built program as a child process, and small
 * parsers for tab-separated text. RunProgram sends the child's streams to files in a TempDir of
 * its own, waits for the child under a time limit, and reads the files back before that folder is
 * deleted on return. The tab parsers share one scheme: getline splits the text into lines and then
 * each line at its tabs, so an empty field between two tabs is kept.
 */
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so the final path can be copied only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal there instead of throwing out of a
  // destructor.
  std::filesystem::remove_all(path, ignored);
}

static std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  // A file that could not be opened yields an empty text; RunProgram relies on this when stdout is
  // Closed or Full and outPath was never created.
  text << in.rdbuf();
  return text.str();
}

RunResult RunProgram(const std::string& workDir, Stdout stdoutTo, int timeLimitSeconds) {
  TempDir capture;
  const std::string outPath = capture.Path() + "/stdout";
  const std::string errPath = capture.Path() + "/stderr";
  RunResult result;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Every failure before the program starts ends in 127. _exit keeps the child from flushing
    // stdio buffers that fork copied from the parent.
    if (chdir(workDir.c_str()) != 0) _exit(127);
    if (!freopen(errPath.c_str(), "w", stderr)) _exit(127);
    switch (stdoutTo) {
      case Stdout::Captured:
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(127);
        break;
      case Stdout::Full:
        if (!freopen("/dev/full", "w", stdout)) _exit(127);
        break;
      case Stdout::Closed:
        close(STDOUT_FILENO);
        break;
    }
    execl(QUORVEL_EXE, QUORVEL_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done != 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by a signal, the SIGKILL above included, leaves exitStatus at -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> TabFields(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<double>> ReadTable(const std::string& path) {
  std::vector<std::vector<double>> table;
  for (const std::string& line : ReadLines(path)) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(std::stod(field));
    table.push_back(row);
  }
  return table;
}

std::vector<std::vector<std::vector<double>>> DataBlocks(const std::string& text) {
  std::vector<std::vector<std::vector<double>>> blocks(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      // Further blank lines find the newest block still empty and open no other, so one blank line
      // separates blocks as well as two do.
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    blocks.back().emplace_back();
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) blocks.back().back().push_back(std::stod(field));
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
