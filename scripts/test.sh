#!/usr/bin/env bash
# Builds the project twice, in Release (the default compiler, GCC) and with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang++, the Python module
# compiled too though no test loads it), and runs every test in both; the
# sanitized build
# also runs the case runner, and `fnv drive` and `fnv fit` on the examples,
# whose files must equal those of the Release programs to the last byte (other
# optimisation level, same numbers). The Release tests include the Python
# module's (pytest for /usr/bin/python3, through CTest) and the CalculiX tests,
# with the ccx that scripts/calculix.sh builds (once; cached). Any failure or
# sanitizer finding fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${FIGURE_PACKAGES[@]}" "${OPTIONAL_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"
mkdir -p "$ROOT/build"

echo "== CalculiX with external behaviours"
ccx="$("$ROOT/scripts/calculix.sh")"
echo "$ccx"

echo "== Release build"
configure_and_build "$ROOT/build/release" -DQUORVEL_CCX="$ccx"
echo "== Release tests"
(cd "$ROOT/build/release" && ctest --output-on-failure -j "$JOBS")

echo "== Sanitizer build"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# A tree configured by another compiler is configured anew: CMake keeps the
# compiler a tree was first configured with.
sanitize_cache="$ROOT/build/sanitize/CMakeCache.txt"
if [ -f "$sanitize_cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$sanitize_cache"; then
  rm -rf "$sanitize_cache" "$ROOT/build/sanitize/CMakeFiles"
fi
configure_and_build "$ROOT/build/sanitize" -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_SANITIZE=ON \
  -DQUORVEL_BUILD_PYTHON=ON -DQUORVEL_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_RELEASE=-O1
echo "== Sanitizer: the programs, compared with the Release programs' files"
run_dir="$(mktemp -d)"
trap 'rm -rf "$run_dir"' EXIT
mkdir "$run_dir/sanitize" "$run_dir/release"
(cd "$run_dir/sanitize" && "$ROOT/build/sanitize/Quorvel")
(cd "$run_dir/release" && "$ROOT/build/release/Quorvel" > /dev/null)
diff -r "$run_dir/release/output" "$run_dir/sanitize/output"
# fnv drive on the examples, at full precision, likewise.
for build in release sanitize; do
  "$ROOT/build/$build/fnv" drive "$ROOT/examples/cyclic-loading.toml" "$ROOT/examples/cyclic-loading.csv" \
    --measure pk1 -o "$run_dir/$build/fnv-cyclic"
  "$ROOT/build/$build/fnv" drive "$ROOT/examples/multiple-relaxation.toml" \
    "$ROOT/examples/multiple-relaxation-"{1,2,3}.csv -o "$run_dir/$build/fnv-relaxation"
done
# and fnv fit on its examples: the fitted materials and the tables (the
# reports also hold timings).
for build in release sanitize; do
  "$ROOT/build/$build/fnv" fit "$ROOT/examples/fit-cyclic.toml" -o "$run_dir/$build/fnv-fit" --quiet \
    > /dev/null
  "$ROOT/build/$build/fnv" fit "$ROOT/examples/fit-hyperelastic.toml" -o "$run_dir/$build/fnv-fit-hyperelastic" \
    --quiet > /dev/null
done
for run in fnv-cyclic fnv-relaxation fnv-fit/fitted-material.toml fnv-fit/cyclic.tsv \
    fnv-fit-hyperelastic/fitted-material.toml fnv-fit-hyperelastic/{uniaxial,equibiaxial,pure-shear}.tsv; do
  diff -r "$run_dir/release/$run" "$run_dir/sanitize/$run"
done
echo "identical result files"
echo "== Sanitizer tests"
(cd "$ROOT/build/sanitize" && ctest --output-on-failure -j "$JOBS")
