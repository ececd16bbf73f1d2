#!/usr/bin/env bash
# Builds the project twice, in Release and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both; the sanitized build
# also runs the program itself. Any failure or sanitizer finding fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${FIGURE_PACKAGES[@]}"
mkdir -p "$ROOT/build"

echo "== Release build"
configure_and_build "$ROOT/build/release"
echo "== Release tests"
(cd "$ROOT/build/release" && ctest --output-on-failure -j "$JOBS")

echo "== Sanitizer build"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
configure_and_build "$ROOT/build/sanitize" -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCHMARKS=OFF
echo "== Sanitizer: the program"
run_dir="$(mktemp -d)"
trap 'rm -rf "$run_dir"' EXIT
(cd "$run_dir" && "$ROOT/build/sanitize/Quorvel")
echo "== Sanitizer tests"
(cd "$ROOT/build/sanitize" && ctest --output-on-failure -j "$JOBS")
