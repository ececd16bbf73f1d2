#!/usr/bin/env bash
# The figures command on the output of a real run: every figure is made as a
# PNG. Then on damaged copies of that output: each bad file is named with
# what is wrong, the figures that need it are not made (nor left over from
# the earlier run), the others still are, and the exit status is non-zero.
#
#   tests/figures_test.sh QUORVEL_EXE SOURCE_DIR
set -euo pipefail

exe="$1"
figures="$2/scripts/figures.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

all_figures=(
  SLSModelAnalyticalSolutionStressRelaxation
  SLSModelAnalyticalSolutionCreeping
  SLSModelAnalyticalSolutionCyclicLoad
  HyperelasticCylinderInflation
  HyperelasticCylinderInflationWithResidual
  HyperelasticCylinderWithResidual
  LongitudinalResidualStress
  Fig3aCyclicLoading_stress_stretch
  Fig3aCyclicLoading_history
  Fig3bMultipleStressRelaxation_stress
  Fig3bMultipleStressRelaxation_stretch
)

# expect_figures OUTPUT ABSENT...: every figure not listed in ABSENT is a PNG
# of plausible size under OUTPUT/figures, and the ABSENT ones do not exist.
expect_figures() {
  local output="$1" name png size
  shift
  for name in "${all_figures[@]}"; do
    png="$output/figures/$name.png"
    if [[ " $* " == *" $name "* ]]; then
      [ ! -e "$png" ] || fail "$png should not exist"
      continue
    fi
    if [ ! -f "$png" ]; then
      fail "$png was not made"
      continue
    fi
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
      || fail "$png does not start with the PNG signature"
    size="$(stat -c %s "$png")"
    [ "$size" -gt 5000 ] || fail "$png has only $size bytes"
  done
}

# run_figures OUTPUT: runs the command; its status goes to $status, its
# standard error to $work/stderr.
run_figures() {
  status=0
  "$figures" "$1" > "$work/stdout" 2> "$work/stderr" || status=$?
}

# expect_message TEXT: standard error of the last run holds the line TEXT.
expect_message() {
  grep -qxF -- "$1" "$work/stderr" || fail "no message \"$1\"; standard error was:
$(cat "$work/stderr")"
}

echo "== A real run"
mkdir -p "$work/run/output"
(cd "$work/run" && "$exe" > /dev/null)
run_figures "$work/run/output"
[ "$status" -eq 0 ] || fail "exit status $status on a complete output:
$(cat "$work/stderr")"
expect_figures "$work/run/output"

# The damaged copies start with the figures of the good run, so a figure that
# is skipped must also be removed.
echo "== One file removed, one cut short in the middle of a line"
mkdir "$work/cut" && cp -r "$work/run/output" "$work/cut/"
out="$work/cut/output"
creep="$out/SLSModelAnalyticalSolutionCreeping/Time_Strain_Stress.txt"
cyclic="$out/Fig3aCyclicLoading/Time_F_S.txt"
rm "$creep"
{ head -n 100 "$cyclic"; sed -n 101p "$cyclic" | cut -c 1-6 | tr -d '\n'; } > "$work/part"
mv "$work/part" "$cyclic"
run_figures "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a missing and a cut file"
expect_message "figures: $creep: missing"
expect_message "figures: $cyclic: line 101 has 2 fields, expected 3, each followed by a tab"
expect_figures "$out" SLSModelAnalyticalSolutionCreeping \
  Fig3aCyclicLoading_stress_stretch Fig3aCyclicLoading_history

echo "== Other kinds of damage, one file each"
mkdir "$work/bad" && cp -r "$work/run/output" "$work/bad/"
out="$work/bad/output"
inflation="$out/HyperelasticCylinderInflation/Radius_RTZStress.txt"
sinusoid="$out/SLSModelAnalyticalSolutionCyclicLoad/Time_Strain_Stress.txt"
relaxation2="$out/Fig3bMultipleStressRelaxation/2Time_F_S_Varnel.txt"
cyclic="$out/Fig3aCyclicLoading/Time_F_S.txt"
# Complete fields, but the last line never ended.
printf '1.2\t0\t1\t2' >> "$inflation"
: > "$sinusoid"
sed -i '10s/\t[^\t]*$/\tx7/' "$relaxation2"
sed -i '3s/\t$//' "$cyclic"
run_figures "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with four damaged files"
expect_message "figures: $inflation: line 77 has no line break: the file is cut short"
expect_message "figures: $sinusoid: empty"
expect_message "figures: $relaxation2: line 10, field 3 is not a number: \"x7\""
expect_message "figures: $cyclic: line 3 does not end with a tab"
expect_figures "$out" HyperelasticCylinderInflation SLSModelAnalyticalSolutionCyclicLoad \
  Fig3aCyclicLoading_stress_stretch Fig3aCyclicLoading_history \
  Fig3bMultipleStressRelaxation_stress Fig3bMultipleStressRelaxation_stretch

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All figures checks passed"
