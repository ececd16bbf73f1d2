#!/usr/bin/env bash
# Draws the results of a run as PNG figures.
#
#   scripts/figures.sh [--docs] [OUTPUT_FOLDER]
#
# Reads the case files under OUTPUT_FOLDER (default: ./output of the
# repository) and writes OUTPUT_FOLDER/figures/*.png. With --docs it also
# copies the two figures that the README shows into docs/figures/.
#
# Every input file is checked before it is drawn: it must exist and each of
# its lines must hold the right number of numbers, the last line included
# (a file cut short in the middle of a line is malformed). A bad file is
# named on standard error with what is wrong; the figures that need it are
# skipped, all others are still made, and the exit status is then 1.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
  echo "usage: scripts/figures.sh [--docs] [OUTPUT_FOLDER]" >&2
}

docs=0
out=""
for arg in "$@"; do
  case "$arg" in
    --docs) docs=1 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "figures: unknown option $arg" >&2; usage; exit 2 ;;
    *)
      [ -z "$out" ] || { echo "figures: more than one output folder given" >&2; usage; exit 2; }
      out="$arg"
      ;;
  esac
done
out="${out:-$ROOT/output}"
out="${out%/}"
if [ ! -d "$out" ]; then
  echo "figures: $out: no such folder (run the program first)" >&2
  exit 1
fi

ensure_packages "${FIGURE_PACKAGES[@]}"

fig_dir="$out/figures"
mkdir -p "$fig_dir"

status=0     # becomes 1 at the first bad input or failed figure
made=()      # figures written, in order
skipped=()   # figures not made for want of good input
declare -A checked=()  # input file -> 0 (good) or 1 (bad), so each is reported once

complain() {
  echo "figures: $*" >&2
  status=1
}

# check FILE FIELDS [tab]: FILE exists and every line holds FIELDS numbers
# separated by tabs; with "tab" each line also ends with a tab, as in the
# cyclic-loading file. Reports the first fault and returns 1 when there is one.
check() {
  local file="$1" fields="$2" closing="${3:-}"
  if [ -n "${checked[$file]+set}" ]; then
    return "${checked[$file]}"
  fi
  checked[$file]=1
  if [ ! -e "$file" ]; then
    complain "$file: missing"
    return 1
  fi
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then
    complain "$file: not a readable file"
    return 1
  fi
  if [ ! -s "$file" ]; then
    complain "$file: empty"
    return 1
  fi
  local fault
  fault="$(awk -v n="$fields" -v closing="$([ "$closing" = tab ] && echo 1 || echo 0)" '
    BEGIN { number = "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$" }
    {
      line = $0
      closed = 0
      if (closing && substr(line, length(line), 1) == "\t") {
        line = substr(line, 1, length(line) - 1)
        closed = 1
      }
      k = (line == "") ? 0 : split(line, field, "\t")
      if (k != n) {
        printf "line %d has %d field%s, expected %d%s\n", NR, k, (k == 1 ? "" : "s"), n,
               (closing ? ", each followed by a tab" : "")
        exit
      }
      for (i = 1; i <= k; i++) {
        if (field[i] !~ number) {
          shown = length(field[i]) > 20 ? substr(field[i], 1, 20) "..." : field[i]
          printf "line %d, field %d is not a number: \"%s\"\n", NR, i, shown
          exit
        }
      }
      if (closing && !closed) {
        printf "line %d does not end with a tab\n", NR
        exit
      }
    }' "$file")"
  if [ -n "$fault" ]; then
    complain "$file: $fault"
    return 1
  fi
  # $(...) drops a trailing line break, so a non-empty last byte means the
  # last line was never finished.
  if [ -n "$(tail -c 1 "$file")" ]; then
    complain "$file: line $(($(wc -l < "$file") + 1)) has no line break: the file is cut short"
    return 1
  fi
  checked[$file]=0
}

# skip NAME...: the figures NAME cannot be made; an older copy is removed so
# that no stale figure is left behind.
skip() {
  local name
  for name in "$@"; do
    rm -f "$fig_dir/$name.png"
    skipped+=("$fig_dir/$name.png")
  done
}

# A gnuplot string literal: single quotes, with inner ones doubled.
gp_string() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote$quote}"
}

# draw NAME [VAR=PATH...] < gnuplot commands: writes $fig_dir/NAME.png. Each
# VAR=PATH becomes a gnuplot string variable that the commands can use.
draw() {
  local name="$1" png="$fig_dir/$1.png" assignment
  shift
  rm -f "$png"
  if {
    cat <<EOF
set encoding utf8
set terminal pngcairo size 900,600 enhanced font 'DejaVu Sans,13' linewidth 1.6
set output $(gp_string "$png")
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
      echo "${assignment%%=*} = $(gp_string "${assignment#*=}")"
    done
    cat
  } | gnuplot && [ -s "$png" ]; then
    made+=("$png")
  else
    rm -f "$png"
    complain "$png: gnuplot could not draw it"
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

# Standard linear solid: stress and strain against time on two y axes.
sls_figure() {
  local case_name="$1" title="$2"
  local data="$out/$case_name/Time_Strain_Stress.txt"
  check "$data" 3 || { skip "$case_name"; return 0; }
  two_axis_figure "$case_name" "$data" "$title\n{/*0.75 $case_name}" \
    '3:stress σ:stress σ' '2:strain ε:strain ε'
}

# Thick-walled tube: the three principal stresses across the wall, against
# the radius that the file's first column holds.
tube_figure() {
  local case_name="$1" radius="$2" title="$3"
  local data="$out/$case_name/Radius_RTZStress.txt"
  check "$data" 4 || { skip "$case_name"; return 0; }
  draw "$case_name" data="$data" <<EOF
set title "$title\n{/*0.75 $case_name}"
set xlabel '$radius'
set ylabel 'Cauchy stress σ'
plot data using 1:2 with lines lt 1 title 'radial σ_{rr}', \
     data using 1:3 with lines lt 2 title 'circumferential σ_{θθ}', \
     data using 1:4 with lines lt 3 title 'axial σ_{zz}'
EOF
}

sls_figure SLSModelAnalyticalSolutionStressRelaxation \
  'Standard linear solid: stress relaxation after a strain ramp'
sls_figure SLSModelAnalyticalSolutionCreeping \
  'Standard linear solid: creep after a stress ramp'
sls_figure SLSModelAnalyticalSolutionCyclicLoad \
  'Standard linear solid: sinusoidal strain'

tube_figure HyperelasticCylinderInflation 'reference radius R' \
  'Neo-Hookean tube inflated by internal pressure'
tube_figure HyperelasticCylinderInflationWithResidual 'current radius r' \
  'Neo-Hookean tube with residual stress, inflated'
tube_figure HyperelasticCylinderWithResidual 'current radius r' \
  'Neo-Hookean tube: residual stress of the closed sector'
tube_figure LongitudinalResidualStress 'current radius r' \
  'Neo-Hookean sector bent out to a large radius'

# Cyclic loading: three triangular stretch cycles of 66 s each.
cyclic="$out/Fig3aCyclicLoading/Time_F_S.txt"
cyclic_loops=Fig3aCyclicLoading_stress_stretch
cyclic_history=Fig3aCyclicLoading_history
if check "$cyclic" 3 tab; then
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
  check "${relaxation[-1]}" 3 || relaxation_ok=0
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
  echo "figures: wrote $png"
done
for png in "${skipped[@]}"; do
  echo "figures: skipped $png" >&2
done

if [ "$docs" -eq 1 ]; then
  mkdir -p "$ROOT/docs/figures"
  for name in "$cyclic_loops" "$relaxation_stress"; do
    if [ -f "$fig_dir/$name.png" ]; then
      cp "$fig_dir/$name.png" "$ROOT/docs/figures/$name.png"
      echo "figures: copied $name.png to $ROOT/docs/figures/"
    else
      complain "$name.png was not made, docs/figures/$name.png is left as it was"
    fi
  done
fi

exit "$status"
