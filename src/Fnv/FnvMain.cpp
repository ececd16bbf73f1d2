// fnv: the finite viscoelastic model on the user's own material and loading.

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <unistd.h>

#include "DriveCommand.h"
#include "ExportCommand.h"
#include "FitCommand.h"
#include "OutputFile.h"
#include "VisibleText.h"

int main(int argc, char** argv) {
  CLI::App program("fnv: the finite-strain viscoelastic model (FNVModel) on a material file and "
                   "loading histories of your own.",
                   "fnv");
  program.require_subcommand(1);
  // A command-line error quotes what was typed: escaped like every message.
  program.failure_message([](const CLI::App* app, const CLI::Error& error) {
    return CLI::FailureMessage::simple(
        app, CLI::Error(error.get_name(), VisibleText::Message(error.what()), error.get_exit_code()));
  });
  const DriveCommand drive(program);
  const FitCommand fit(program);
  const ExportCommand exportCard(program);
  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help is success, once it is written whole; every other command-line
    // error is bad input.
    std::ostringstream help, problem;
    const int status = program.exit(error, help, problem);
    std::cerr << problem.str() << std::flush;
    try {
      WriteAll(STDOUT_FILENO, help.str(), "standard output");
    } catch (const OutputError& failure) {
      std::cerr << failure.what() << std::endl;
      return 1;
    }
    return status == 0 ? 0 : 2;
  }
  if (drive.Chosen()) return drive.Run();
  if (fit.Chosen()) return fit.Run();
  if (exportCard.Chosen()) return exportCard.Run();
  return 2;
}
