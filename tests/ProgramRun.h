#ifndef QUORVEL_PROGRAMRUN_H
#define QUORVEL_PROGRAMRUN_H

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// Runs a program with arguments in workDir, standard output and error
// captured.
RunResult RunCommand(const std::string& program, const std::string& workDir,
                     std::vector<std::string> args);

// The whole file, empty when it cannot be read.
std::string Slurp(const std::string& path);

bool Exists(const std::string& path);

}  // namespace testsupport

#endif
