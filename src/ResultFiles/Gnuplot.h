#ifndef FNV_GNUPLOT_H
#define FNV_GNUPLOT_H

#include <string>
#include <utility>
#include <vector>

// Draws one PNG with gnuplot. gnuplot runs without a shell (posix_spawnp),
// in a private folder made by mkdtemp in the temporary folder ($TMPDIR, else
// /tmp), and sees only fixed file names there: the script as plot.gp, the
// given data files under their (fixed) names, and its output as figure.png.
// The folder and its files are removed at the end, and by the signal handler
// of TemporaryFiles (gnuplot killed first) when the process is interrupted.
class Gnuplot {
public:
  // files: (fixed name, content). The script must write 'figure.png'.
  // Returns the PNG's bytes; failures throw OutputError "TARGET: reason".
  static std::string Draw(const std::string& script,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& target);
  // Whether a program gnuplot is on the PATH (where posix_spawnp looks).
  static bool Installed();
  // Text safe inside a single-quoted gnuplot string with 'noenhanced':
  // letters, digits, blank and .,_- kept, anything else replaced by '_'.
  static std::string Label(const std::string& text);
  // A unit in brackets ("[kPa]") for an enhanced label: letters, digits,
  // UTF-8 (µm), blanks and . , / % - + ( ) [ ] as they are; any other
  // character, which the label's markup or quoting would take, as '?'.
  static std::string UnitLabel(const std::string& bracketed);
  // A figure of `panels` panels in rows of at most three, each width x
  // height pixels: the grid it takes (rows, columns) and the script's
  // first lines (terminal, output, tab-separated data).
  struct PanelGrid {
    std::size_t rows = 1, columns = 1;
    std::string head;
  };
  static PanelGrid Panels(std::size_t panels, std::size_t width, std::size_t height);
};

#endif
