#!/usr/bin/env bash
# install_test.sh BUILD SOURCE PYTHON: installs the build tree into a
# temporary prefix, checks that nothing installed names the build tree,
# builds tests/install against the installed package and compares its
# stresses with fnv drive's, links a program to each installed library of
# the user material alone, and runs the Python tests on the installed
# module and program.
set -euo pipefail
build="$1" source="$2" python="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
if grep -rlF "$build" "$prefix"; then
  echo "installed files above name the build tree $build" >&2
  exit 1
fi

cmake -S "$source/tests/install" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; exit 1; }
cmake --build "$work/consumer" -j 2 > "$work/consumer-build.log" 2>&1 || { cat "$work/consumer-build.log" >&2; exit 1; }
"$work/consumer/drive-cyclic" "$source/examples/cyclic-loading.toml" "$source/examples/cyclic-loading.csv" \
  > "$work/consumer.txt"
"$prefix/bin/fnv" drive "$source/examples/cyclic-loading.toml" "$source/examples/cyclic-loading.csv" \
  --measure pk1 | grep -v '^#' | cut -f 3 > "$work/fnv.txt"
cmp "$work/consumer.txt" "$work/fnv.txt"
echo "the installed package drives the cyclic example as fnv drive: $(wc -l < "$work/fnv.txt") rows"

# The user material's installed libraries, each alone enough for a solver's
# link: the archive with the C++ runtime, the shared library.
archive="$(find "$prefix" -name libquorvelumat.a)"
libdir="$(dirname "$archive")"
test -f "$libdir/libquorvelumat.so"
c++ -std=c++17 -I"$prefix/include/quorvel" "$source/tests/UmatLinkCheck.cpp" "$archive" -o "$work/umat-archive"
c++ -std=c++17 -I"$prefix/include/quorvel" "$source/tests/UmatLinkCheck.cpp" -L"$libdir" -lquorvelumat \
  -Wl,-rpath,"$libdir" -o "$work/umat-shared"
"$work/umat-archive"
"$work/umat-shared"
echo "the installed libquorvelumat.a and libquorvelumat.so each give a program a working umat_"

site="$("$python" -c "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', {'platbase': '$prefix', 'base': '$prefix'}))")"
cd "$work"
PYTHONPATH="$site" QUORVEL_FNV="$prefix/bin/fnv" QUORVEL_SOURCE_DIR="$source" \
  "$python" -c "import quorvel, sys; assert quorvel.__file__.startswith('$prefix'), quorvel.__file__"
PYTHONPATH="$site" QUORVEL_FNV="$prefix/bin/fnv" QUORVEL_SOURCE_DIR="$source" \
  "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"
