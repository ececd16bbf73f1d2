#!/usr/bin/env bash
# Builds CalculiX ccx 2.20 with external-behaviour support (Debian's binary has
# none: it accepts an @ABAQUSNL_ material but never loads the library) from
# Debian's own source package, and prints the binary's path. The binary is
# cached outside the source tree, since CI starts from a fresh clone:
#   ${QUORVEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel}/calculix-2.20/ccx
# and is rebuilt only when it is missing. The source comes through a private
# apt configuration (a sources list in a temporary folder with deb-src entries
# derived from the machine's Debian sources, its own package lists and cache):
# no system file changes. Any failure stops with a message that says why.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

CCX_VERSION=2.20
CACHE="${QUORVEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel}/calculix-$CCX_VERSION"
CCX="$CACHE/ccx"

fail() {
  echo "scripts/calculix.sh: cannot build CalculiX ccx $CCX_VERSION: $*" >&2
  exit 1
}

# A binary can load material libraries when it links dlopen.
capable() {
  nm -D "$1" 2>/dev/null | grep -qw 'dlopen'
}

if [ -x "$CCX" ] && capable "$CCX"; then
  echo "$CCX"
  exit 0
fi

mkdir -p "$CACHE" || fail "cannot create the cache folder $CACHE"
# One build at a time per cache; a second caller waits and takes its result.
exec 9> "$CACHE/.lock"
flock 9 || fail "cannot lock $CACHE/.lock"
if [ -x "$CCX" ] && capable "$CCX"; then
  echo "$CCX"
  exit 0
fi

ensure_packages dpkg-dev binutils make gcc gfortran libspooles-dev libarpack2-dev liblapack-dev \
  libblas-dev >&2 || fail "the build dependencies could not be installed"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# deb-src entries for the machine's Debian suites (the release's codename and
# its -updates/-security suites), from the one-line and the deb822 forms.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || fail "/etc/os-release names no release codename"
sources=()
[ -f /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no apt sources under /etc/apt"
awk -v codename="$codename" '
  function debian(suite) { return suite == codename || index(suite, codename "-") == 1 }
  # deb822 stanzas: Types, URIs, Suites, Components (one line each, as apt writes them).
  function flush(   n, u, s, i, j, nu, ns) {
    if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
      nu = split(uris, u, " "); ns = split(suites, s, " ")
      for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
        if (debian(s[j]) && u[i] !~ /^cdrom:/) print "deb-src " signed u[i] " " s[j] " " components
    }
    types = uris = suites = components = signed = ""
  }
  FNR == 1 { flush() }
  FILENAME ~ /\.sources$/ {
    if ($0 ~ /^[ \t]*$/) { flush(); next }
    if ($1 == "Types:")      { $1 = ""; types = substr($0, 2) }
    if ($1 == "URIs:")       { $1 = ""; uris = substr($0, 2) }
    if ($1 == "Suites:")     { $1 = ""; suites = substr($0, 2) }
    if ($1 == "Components:") { $1 = ""; components = substr($0, 2) }
    if ($1 == "Signed-By:" && $2 ~ /^\//) signed = "[signed-by=" $2 "] "
    next
  }
  # one-line entries: deb [options] uri suite components...
  $1 == "deb" {
    i = 2; options = ""
    if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { options = options $i " "; i++ } options = options $i " "; i++ }
    uri = $i; suite = $(i + 1); rest = ""
    for (j = i + 2; j <= NF && $j !~ /^#/; j++) rest = rest " " $j
    if (debian(suite) && uri !~ /^cdrom:/) print "deb-src " options uri " " suite rest
  }
  END { flush() }
' "${sources[@]}" | sort -u > "$work/sources.list"
[ -s "$work/sources.list" ] || fail "no Debian $codename entry in the apt sources to derive deb-src entries from"

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
apt_options=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
# The private folders are root's alone; apt's download user could not write them.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")
echo "CalculiX: fetching Debian's source package calculix-ccx" >&2
apt-get "${apt_options[@]}" -q update > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get update with the deb-src entries failed"; }
(cd "$work/source" && apt-get "${apt_options[@]}" -q source calculix-ccx) > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get source calculix-ccx failed"; }
src="$work/source/calculix-ccx-$CCX_VERSION/ccx_$CCX_VERSION/src"
[ -f "$src/Makefile" ] || fail "the source package is not calculix-ccx $CCX_VERSION (no $src/Makefile)"

# Debian's build (debian/rules: its flags, with its patches applied by apt-get
# source), plus external behaviours and the dl library that loads them.
grep -q '^LIBS *=.*-lc$' "$src/Makefile" || fail "the makefile's LIBS line is not the one of Debian's $CCX_VERSION"
sed -i 's/^\(LIBS *=.*-lc\)$/\1 -ldl/' "$src/Makefile"
flags_file="$work/buildflags"
(cd "$work/source/calculix-ccx-$CCX_VERSION" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh) \
  > "$flags_file" || fail "dpkg-buildflags failed"
# shellcheck disable=SC1090
. "$flags_file"
upstream_cflags='-Wall -I/usr/include/spooles -DARCH="Linux" -DSPOOLES -DARPACK -DMATRIXSTORAGE -DUSE_MT=1'
jobs="${QUORVEL_JOBS:-$JOBS}"
echo "CalculiX: building ccx $CCX_VERSION with external behaviours ($jobs jobs; minutes)" >&2
make -C "$src" -j "$jobs" \
  CFLAGS="$upstream_cflags -DCALCULIX_EXTERNAL_BEHAVIOURS_SUPPORT $CFLAGS $CPPFLAGS $LDFLAGS" \
  FFLAGS="-fallow-argument-mismatch $FFLAGS" LDFLAGS="$LDFLAGS" "ccx_$CCX_VERSION" > "$work/build.log" 2>&1 \
  || { tail -n 40 "$work/build.log" >&2; fail "the build failed (the end of its log is above)"; }
capable "$src/ccx_$CCX_VERSION" || fail "the built binary does not link dlopen"
cp "$src/ccx_$CCX_VERSION" "$CCX.tmp.$$" && mv -f "$CCX.tmp.$$" "$CCX" || fail "cannot write $CCX"
echo "CalculiX: built $CCX" >&2
echo "$CCX"
