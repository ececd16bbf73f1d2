#ifndef FNV_GNUPLOT_H
#define FNV_GNUPLOT_H

#include <string>
#include <utility>
#include <vector>

// Draws one PNG with gnuplot. gnuplot runs without a shell (posix_spawnp),
// in a private folder made by mkdtemp, and sees only fixed file names there:
// the script as plot.gp, the given data files under their (fixed) names, and
// its output as figure.png. The PNG is then written to `target` under a
// temporary name and renamed. Failures throw OutputError "TARGET: reason".
class Gnuplot {
public:
  // files: (fixed name, content). The script must write 'figure.png'.
  static void Draw(const std::string& script,
                   const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& target);
  // Text safe inside a single-quoted gnuplot string with 'noenhanced':
  // letters, digits, blank and .,_- kept, anything else replaced by '_'.
  static std::string Label(const std::string& text);
};

#endif
