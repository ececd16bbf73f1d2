# Shared by the run, test and figures commands: installs what a fresh Debian 12
# machine lacks and configures and builds the project.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Packages of the build and of the test suite.
BUILD_PACKAGES=(cmake make g++ pkg-config libunittest++-dev libgtest-dev libbenchmark-dev
                libcli11-dev libtomlplusplus-dev
                libceres-dev libeigen3-dev libboost-math-dev nlohmann-json3-dev
                pybind11-dev python3-dev python3-numpy python3-pytest)
# Optional: the Python tests of fits from DataFrames run when pandas is
# there, the user material's Fortran caller when gfortran is.
OPTIONAL_PACKAGES=(python3-pandas gfortran)
# Packages of the figures command.
FIGURE_PACKAGES=(gnuplot-nox fonts-dejavu-core)

# Installs the named Debian packages that are not installed yet, through sudo
# when not root. Does nothing when all are there.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# configure_and_build BUILD_DIR [CMAKE_ARGS...]: a Release build tree.
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log" >&2; return 1; }
  cmake --build "$dir" -j "$JOBS"
}
