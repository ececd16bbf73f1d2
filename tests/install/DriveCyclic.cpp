// drive-cyclic MATERIAL HISTORY: the first Piola-Kirchhoff stress of every
// row, one per line in the shortest text that reads back to it.
#include <charconv>
#include <iostream>

#include "HistoryRunner.h"
#include "InputError.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: drive-cyclic MATERIAL HISTORY\n";
    return 2;
  }
  try {
    const Material material = MaterialFile::Read(argv[1]);
    const LoadingHistory history = LoadingHistory::Read(argv[2]);
    HistoryRunner runner(material, HistoryRunner::Measure::PK1);
    for (double stress : runner.RunAxial(history)) {
      char text[32];
      const std::to_chars_result end = std::to_chars(text, text + sizeof text, stress);
      std::cout << std::string(text, end.ptr) << '\n';
    }
  } catch (const InputError& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
  return 0;
}
