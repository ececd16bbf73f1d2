#!/usr/bin/env bash
# Draws the results of a run as PNG figures.
#
#   scripts/figures.sh [--docs] [--] [OUTPUT_FOLDER]
#
# Reads the case files under OUTPUT_FOLDER (default: ./output of the
# repository) and writes OUTPUT_FOLDER/figures/*.png. With --docs it also
# copies the two figures that the README shows into docs/figures/.
#
# Every input file is checked before it is drawn: it must exist, have its
# full number of lines, and each of its lines must hold the right number of
# numbers, the last line included (a file cut short in the middle of a line
# is malformed). A bad file is named on standard error with what is wrong; the
# figures that need it are skipped, all others are still made, and the exit
# status is then 1. So it is for a figure that cannot be written: it is named
# with the system's reason.
#
# gnuplot reads its commands as lines of text, and no quoting makes every
# byte of a path safe there, so no byte of a user's path reaches it: each
# input is copied under a fixed name into a private folder and checked there,
# gnuplot runs in that folder and writes a fixed file name, and the figure is
# then moved into place.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
  echo "usage: scripts/figures.sh [--docs] [--] [OUTPUT_FOLDER]" >&2
}

# An awk function that shows a text with its control bytes and backslashes
# escaped (\r, \n, \t, \\, \xNN for the others), so that a message shows
# what a file or a path really holds. Byte by byte: run awk with LC_ALL=C.
AWK_VISIBLE='
  BEGIN { for (i = 1; i < 256; i++) byte_code[sprintf("%c", i)] = i }
  function visible(text,    shown, i, c, k) {
    shown = ""
    for (i = 1; i <= length(text); i++) {
      c = substr(text, i, 1)
      k = byte_code[c]
      if (c == "\\") shown = shown "\\\\"
      else if (c == "\r") shown = shown "\\r"
      else if (c == "\n") shown = shown "\\n"
      else if (c == "\t") shown = shown "\\t"
      else if (k < 32 || k == 127) shown = shown sprintf("\\x%02x", k)
      else shown = shown c
    }
    return shown
  }'

# visible TEXT: TEXT as the awk function above shows it.
visible() {
  case "$1" in
    *[[:cntrl:]\\]*)
      VISIBLE_TEXT="$1" LC_ALL=C awk "$AWK_VISIBLE"'
        BEGIN { printf "%s", visible(ENVIRON["VISIBLE_TEXT"]) }' ;;
    *) printf '%s' "$1" ;;
  esac
}

# reason MESSAGE: the system's reason that ends a tool's error message, as
# in "mv: cannot move 'a' to 'b': Permission denied".
reason() {
  printf '%s' "${1##*: }"
}

docs=0
out=""
options=1
for arg in "$@"; do
  if [ "$options" -eq 1 ]; then
    case "$arg" in
      --) options=0; continue ;;
      --docs) docs=1; continue ;;
      -h | --help) usage; exit 0 ;;
      -?*) echo "figures: unknown option $(visible "$arg")" >&2; usage; exit 2 ;;
    esac
  fi
  [ -z "$out" ] || { echo "figures: more than one output folder given" >&2; usage; exit 2; }
  out="$arg"
done
out="${out:-$ROOT/output}"
while [ "${#out}" -gt 1 ] && [ "${out%/}" != "$out" ]; do out="${out%/}"; done
if [ ! -d "$out" ]; then
  echo "figures: $(visible "$out"): no such folder (run the program first)" >&2
  exit 1
fi

ensure_packages "${FIGURE_PACKAGES[@]}"

fig_dir="$out/figures"
if [ -e "$fig_dir" ] && [ ! -d "$fig_dir" ]; then
  echo "figures: $(visible "$fig_dir"): not a folder" >&2
  exit 1
fi
if ! failure="$(mkdir -p -- "$fig_dir" 2>&1)"; then
  echo "figures: $(visible "$fig_dir"): cannot create the folder: $(reason "$failure")" >&2
  exit 1
fi

# gnuplot's working folder, holding the checked copies of the inputs and the
# figure being drawn; removed on every exit.
private="$(mktemp -d -t quorvel-figures.XXXXXX)"
trap 'rm -rf -- "$private"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

status=0     # becomes 1 at the first bad input or failed figure
made=()      # figures written, in order
skipped=()   # figures not made for want of good input
declare -A copy_of=()  # input file -> its checked copy in $private, "" when bad
declare -A is_made=()  # figure name -> 1 once written
inputs=0

complain() {
  echo "figures: $*" >&2
  status=1
}

# check FILE LINES FIELDS [tab]: FILE exists, has LINES lines, and every line
# holds FIELDS numbers separated by tabs; with "tab" each line also ends with
# a tab, as in the cyclic-loading file. The file is copied into the private
# folder and the copy is checked, so that what is drawn is what was checked;
# copy_of[FILE] then holds the copy's name. Reports the first fault and
# returns 1 when there is one.
check() {
  local file="$1" lines="$2" fields="$3" closing="${4:-}" shown copy failure fault count
  if [ -n "${copy_of[$file]+set}" ]; then
    [ -n "${copy_of[$file]}" ]
    return
  fi
  copy_of[$file]=""
  shown="$(visible "$file")"
  if [ ! -e "$file" ]; then
    complain "$shown: missing"
    return 1
  fi
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then
    complain "$shown: not a readable file"
    return 1
  fi
  if [ ! -s "$file" ]; then
    complain "$shown: empty"
    return 1
  fi
  inputs=$((inputs + 1))
  copy="input$inputs.txt"
  if ! failure="$(cp -- "$file" "$private/$copy" 2>&1)"; then
    complain "$shown: cannot be read: $(reason "$failure")"
    return 1
  fi
  fault="$(LC_ALL=C awk -v n="$fields" -v closing="$([ "$closing" = tab ] && echo 1 || echo 0)" \
    "$AWK_VISIBLE"'
    BEGIN { number = "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$" }
    # Prints the fault and stops. A carriage return at the end of the line
    # is named: the usual cause is a file with CRLF line ends.
    function fault(text) {
      if (substr($0, length($0), 1) == "\r")
        text = text (NR == 1 ? " (the file has CRLF line ends)" : " (the line ends with a carriage return)")
      print text
      exit
    }
    {
      line = $0
      closed = 0
      if (closing && substr(line, length(line), 1) == "\t") {
        line = substr(line, 1, length(line) - 1)
        closed = 1
      }
      k = (line == "") ? 0 : split(line, field, "\t")
      if (k != n)
        fault(sprintf("line %d has %d field%s, expected %d%s", NR, k, (k == 1 ? "" : "s"), n,
                      (closing ? ", each followed by a tab" : "")))
      for (i = 1; i <= k; i++) {
        if (field[i] !~ number) {
          shown = length(field[i]) > 20 ? visible(substr(field[i], 1, 20)) "..." : visible(field[i])
          fault(sprintf("line %d, field %d is not a number: \"%s\"", NR, i, shown))
        }
      }
      if (closing && !closed) fault(sprintf("line %d does not end with a tab", NR))
    }' < "$private/$copy")"
  if [ -n "$fault" ]; then
    complain "$shown: $fault"
    return 1
  fi
  count="$(wc -l < "$private/$copy")"
  # $(...) drops a trailing line break, so a non-empty last byte means the
  # last line was never finished.
  if [ -n "$(tail -c 1 "$private/$copy")" ]; then
    complain "$shown: line $((count + 1)) has no line break: the file is cut short"
    return 1
  fi
  # Cut at a line break, or grown: each line is well formed, but the figure
  # would show part of the history, or more than it.
  if [ "$count" -ne "$lines" ]; then
    complain "$shown: has $count line$([ "$count" -eq 1 ] || echo s), expected $lines"
    return 1
  fi
  copy_of[$file]="$copy"
}

# remove_stale PNG: removes an older figure at PNG (a folder in the way is
# left alone), so that no stale figure stays behind; prints the reason when
# that fails.
remove_stale() {
  local png="$1" failure
  if [ -L "$png" ] || { [ -e "$png" ] && [ ! -d "$png" ]; }; then
    failure="$(rm -f -- "$png" 2>&1)" || reason "$failure"
  fi
}

# older_copy_left PNG: removes an older figure at PNG; prints
# " (an older copy is left: REASON)" when that fails.
older_copy_left() {
  local left
  left="$(remove_stale "$1")"
  [ -z "$left" ] || printf ' (an older copy is left: %s)' "$left"
}

# skip NAME...: the figures NAME cannot be made for want of good input.
skip() {
  local name png left
  for name in "$@"; do
    png="$fig_dir/$name.png"
    left="$(remove_stale "$png")"
    [ -z "$left" ] || complain "$(visible "$png"): an older copy could not be removed: $left"
    skipped+=("$png")
  done
}

# A gnuplot string literal: single quotes, with inner ones doubled.
gp_string() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote$quote}"
}

# draw NAME [VAR=FILE...] < gnuplot commands: writes $fig_dir/NAME.png. Each
# FILE is an input that check() accepted; VAR becomes a gnuplot string
# variable holding the fixed name of its private copy. gnuplot's standard
# output is discarded, so nothing it writes there reaches the terminal; its
# messages are shown when the figure fails.
draw() {
  local name="$1" png="$fig_dir/$1.png" assignment failure
  shift
  if [ -d "$png" ] && [ ! -L "$png" ]; then
    complain "$(visible "$png"): cannot be written: Is a directory"
    return 0
  fi
  rm -f -- "$private/figure.png"
  if {
    cat <<'EOF'
set encoding utf8
set terminal pngcairo size 900,600 enhanced font 'DejaVu Sans,13' linewidth 1.6
set output 'figure.png'
set style line 100 linecolor rgb '#e4e4e4' linewidth 0.8 dashtype solid
set grid linestyle 100
set key outside below center horizontal box samplen 2.5 spacing 1.4
set bmargin 5.5
set autoscale yfix
set offsets 0, 0, graph 0.05, graph 0.05
set linetype 1 linecolor rgb '#0072b2'
set linetype 2 linecolor rgb '#d55e00'
set linetype 3 linecolor rgb '#009e73'
set linetype 4 linecolor rgb '#cc79a7'
set linetype 5 linecolor rgb '#e69f00'
set linetype 6 linecolor rgb '#56b4e9'
set linetype cycle 6
EOF
    for assignment in "$@"; do
      echo "${assignment%%=*} = $(gp_string "${copy_of[${assignment#*=}]}")"
    done
    cat
  } | (cd -- "$private" && exec gnuplot) > /dev/null 2> "$private/gnuplot.log" \
      && [ -s "$private/figure.png" ]; then
    # -T: a target that became a folder meanwhile is refused, not entered.
    if failure="$(mv -fT -- "$private/figure.png" "$png" 2>&1)"; then
      made+=("$png")
      is_made[$name]=1
    else
      complain "$(visible "$png"): cannot be written: $(reason "$failure")$(older_copy_left "$png")"
    fi
  else
    complain "$(visible "$png"): gnuplot could not draw it$(older_copy_left "$png")"
    sed 's/^/figures:   gnuplot: /' "$private/gnuplot.log" >&2
  fi
}

# two_axis_figure NAME DATA TITLE LEFT RIGHT: two columns of DATA against
# time, one on each y axis. LEFT and RIGHT are COLUMN:AXIS-LABEL:KEY-ENTRY.
# The right axis is padded by hand like the left one (set offsets does not
# reach it).
two_axis_figure() {
  local name="$1" data="$2" title="$3" left right
  IFS=: read -r -a left <<< "$4"
  IFS=: read -r -a right <<< "$5"
  draw "$name" data="$data" <<EOF
set title "$title"
set xlabel 'time t (s)'
set ylabel '${left[1]}' textcolor lt 1
set y2label '${right[1]}' textcolor lt 2
stats data using ${right[0]} nooutput
span = STATS_max - STATS_min
span = span > 0 ? span : (STATS_max != 0 ? abs(STATS_max) : 1)
set y2range [STATS_min - 0.05 * span : STATS_max + 0.05 * span]
set ytics nomirror
set y2tics
plot data using 1:${left[0]} with lines lt 1 title '${left[2]} (left axis)', \
     data using 1:${right[0]} axes x1y2 with lines lt 2 dashtype 2 title '${right[2]} (right axis)'
EOF
}

# Standard linear solid: stress and strain against time on two y axes, from
# a file of LINES lines.
sls_figure() {
  local case_name="$1" lines="$2" title="$3"
  local data="$out/$case_name/Time_Strain_Stress.txt"
  check "$data" "$lines" 3 || { skip "$case_name"; return 0; }
  two_axis_figure "$case_name" "$data" "$title\n{/*0.75 $case_name}" \
    '3:stress σ:stress σ' '2:strain ε:strain ε'
}

# Thick-walled tube: the three principal stresses across the wall, against
# the radius that the file's first column holds, from a file of LINES lines.
tube_figure() {
  local case_name="$1" lines="$2" radius="$3" title="$4"
  local data="$out/$case_name/Radius_RTZStress.txt"
  check "$data" "$lines" 4 || { skip "$case_name"; return 0; }
  draw "$case_name" data="$data" <<EOF
set title "$title\n{/*0.75 $case_name}"
set xlabel '$radius'
set ylabel 'Cauchy stress σ'
plot data using 1:2 with lines lt 1 title 'radial σ_{rr}', \
     data using 1:3 with lines lt 2 title 'circumferential σ_{θθ}', \
     data using 1:4 with lines lt 3 title 'axial σ_{zz}'
EOF
}

sls_figure SLSModelAnalyticalSolutionStressRelaxation 201 \
  'Standard linear solid: stress relaxation after a strain ramp'
sls_figure SLSModelAnalyticalSolutionCreeping 201 \
  'Standard linear solid: creep after a stress ramp'
sls_figure SLSModelAnalyticalSolutionCyclicLoad 81 \
  'Standard linear solid: sinusoidal strain'

tube_figure HyperelasticCylinderInflation 76 'reference radius R' \
  'Neo-Hookean tube inflated by internal pressure'
tube_figure HyperelasticCylinderInflationWithResidual 85 'current radius r' \
  'Neo-Hookean tube with residual stress, inflated'
tube_figure HyperelasticCylinderWithResidual 85 'current radius r' \
  'Neo-Hookean tube: residual stress of the closed sector'
tube_figure LongitudinalResidualStress 76 'current radius r' \
  'Neo-Hookean sector bent out to a large radius'

# Cyclic loading: three triangular stretch cycles of 66 s each.
cyclic="$out/Fig3aCyclicLoading/Time_F_S.txt"
cyclic_loops=Fig3aCyclicLoading_stress_stretch
cyclic_history=Fig3aCyclicLoading_history
if check "$cyclic" 1981 3 tab; then
  # A sample at time t belongs to cycle k when t lies in ((k-1)·66, k·66];
  # the first sample, at time 0, belongs to cycle 1.
  draw "$cyclic_loops" data="$cyclic" <<'EOF'
period = 66.0
cycle(t) = t <= 0 ? 1 : int(ceil(t / period))
stats data using 1 nooutput
cycles = cycle(STATS_max)
set title "Cyclic uniaxial stretch: stress–stretch loops\n{/*0.75 Fig3aCyclicLoading}"
set xlabel 'axial stretch λ'
set ylabel 'axial first Piola–Kirchhoff stress P'
# After the first cycle the loops nearly coincide: cycle 2 is drawn wide and
# the later ones dashed on top of it, so that all stay visible.
width(k) = k == 2 ? 2.6 : 1.3
dash(k) = k >= 3 ? k - 1 : 1
plot for [k=1:cycles] data using 2:(cycle($1) == k ? $3 : NaN) \
     with lines lt k dashtype dash(k) linewidth width(k) title sprintf('cycle %d', k)
EOF
  two_axis_figure "$cyclic_history" "$cyclic" \
    'Cyclic uniaxial stretch: history\n{/*0.75 Fig3aCyclicLoading}' \
    '3:axial first Piola–Kirchhoff stress P:stress P' '2:axial stretch λ:stretch λ'
else
  skip "$cyclic_loops" "$cyclic_history"
fi

# Multiple stress relaxation: three compression runs, one file each, all
# needed by both figures.
relaxation=()
relaxation_ok=1
for run in 1 2 3; do
  relaxation+=("$out/Fig3bMultipleStressRelaxation/${run}Time_F_S_Varnel.txt")
  check "${relaxation[-1]}" 3000 3 || relaxation_ok=0
done

# relaxation_figure NAME COLUMN QUANTITY LABEL: column COLUMN of the three
# runs against time. Each run is named after the stretch at which it is
# held, the smallest in its file.
relaxation_figure() {
  draw "$1" data1="${relaxation[0]}" data2="${relaxation[1]}" data3="${relaxation[2]}" <<EOF
array held[3]
do for [k=1:3] {
  stats value(sprintf('data%d', k)) using 2 nooutput
  held[k] = STATS_min
}
set title "Multiple stress relaxation in compression: $3\n{/*0.75 Fig3bMultipleStressRelaxation}"
set xlabel 'time t (s)'
set ylabel '$4'
plot for [k=1:3] value(sprintf('data%d', k)) using 1:$2 with lines lt k \
     title sprintf('held at λ = %.3g', held[k])
EOF
}

relaxation_stress=Fig3bMultipleStressRelaxation_stress
relaxation_stretch=Fig3bMultipleStressRelaxation_stretch
if [ "$relaxation_ok" -eq 1 ]; then
  relaxation_figure "$relaxation_stress" 3 stress 'axial Cauchy stress σ'
  relaxation_figure "$relaxation_stretch" 2 stretch 'axial stretch λ'
else
  skip "$relaxation_stress" "$relaxation_stretch"
fi

for png in "${made[@]}"; do
  echo "figures: wrote $(visible "$png")"
done
for png in "${skipped[@]}"; do
  echo "figures: skipped $(visible "$png")" >&2
done

if [ "$docs" -eq 1 ]; then
  docs_dir="$ROOT/docs/figures"
  if ! failure="$(mkdir -p -- "$docs_dir" 2>&1)"; then
    complain "$(visible "$docs_dir"): cannot create the folder: $(reason "$failure")"
  else
    for name in "$cyclic_loops" "$relaxation_stress"; do
      if [ -z "${is_made[$name]+set}" ]; then
        complain "$name.png was not made, docs/figures/$name.png is left as it was"
      elif failure="$(cp -- "$fig_dir/$name.png" "$docs_dir/$name.png" 2>&1)"; then
        echo "figures: copied $name.png to $(visible "$docs_dir")/"
      else
        complain "$(visible "$docs_dir/$name.png"): cannot be written: $(reason "$failure")"
      fi
    done
  fi
fi

exit "$status"
