#!/usr/bin/env bash
# Builds Quorvel (Release) and runs the nine cases in the repository's folder;
# the results go to ./output/<case name>/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
mkdir -p "$ROOT/build"
configure_and_build "$ROOT/build/release" > "$ROOT/build/release.build.log" 2>&1 \
  || { tail -n 40 "$ROOT/build/release.build.log" >&2; exit 1; }
cd "$ROOT"
exec "$ROOT/build/release/Quorvel"
