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
# of plausible size under OUTPUT/figures, and the ABSENT ones do not exist;
# for an ABSENT name ending in "/", a folder stays in the figure's place.
expect_figures() {
  local output="$1" name png size
  shift
  for name in "${all_figures[@]}"; do
    png="$output/figures/$name.png"
    if [[ " $* " == *" $name/ "* ]]; then
      [ -d "$png" ] || fail "$png should still be a folder"
      continue
    fi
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

# run_figures [ARG...]: runs the command; its status goes to $status, its
# standard output to $work/stdout and its standard error to $work/stderr.
run_figures() {
  status=0
  "$figures" "$@" > "$work/stdout" 2> "$work/stderr" || status=$?
}

# expect_wrote OUTPUT NAME...: standard output of the last run is exactly
# one "wrote" line for each figure NAME under OUTPUT/figures, in order, and
# nothing else (no PNG bytes).
expect_wrote() {
  local output="$1" name
  shift
  for name in "$@"; do
    printf 'figures: wrote %s/figures/%s.png\n' "$output" "$name"
  done > "$work/expected_stdout"
  cmp -s "$work/expected_stdout" "$work/stdout" || fail "standard output was not the wrote lines:
$(head -c 2000 "$work/stdout" | cat -v)"
}

# expect_message TEXT: standard error of the last run holds the line TEXT.
expect_message() {
  grep -qxF -- "$1" "$work/stderr" || fail "no message \"$1\"; standard error was:
$(cat "$work/stderr")"
}

# copy_run NAME: a copy of the real run's output as $work/NAME/output, in $out.
copy_run() {
  mkdir "$work/$1" && cp -r "$work/run/output" "$work/$1/"
  out="$work/$1/output"
}

echo "== A real run"
mkdir -p "$work/run/output"
(cd "$work/run" && "$exe" > /dev/null)
run_figures "$work/run/output"
[ "$status" -eq 0 ] || fail "exit status $status on a complete output:
$(cat "$work/stderr")"
expect_figures "$work/run/output"
expect_wrote "$work/run/output" "${all_figures[@]}"

# gnuplot reads lines of commands: a folder name must never become one (a
# line break followed by a shell escape or a system() call), nor be read as
# a datablock ($run), a continued line (a trailing backslash), a broken
# quote, or an option (a leading dash, after --). The marker file exists only
# if a name was run as a command.
echo "== Folder names that gnuplot must never see"
export FIGURES_TEST_MARK="$work/marker"
odd_names=(
  $'shell\n!touch "$FIGURES_TEST_MARK"\n'
  $'system\nsystem("touch $FIGURES_TEST_MARK")\n'
  '$run'
  'back\slash\'
  "quote's \"double\""
  '-dash'
)
mkdir "$work/names"
for name in "${odd_names[@]}"; do
  cp -r "$work/run/output" "$work/names/$name"
  rm -r "$work/names/$name/figures"
  args=("$name")
  [[ "$name" != -* ]] || args=(-- "$name")
  status=0
  (cd "$work/names" && "$figures" "${args[@]}") > "$work/stdout" 2> "$work/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status for the folder $(printf %q "$name"):
$(cat "$work/stderr")"
  [ ! -e "$FIGURES_TEST_MARK" ] || fail "the folder name $(printf %q "$name") ran a command"
  rm -f "$FIGURES_TEST_MARK"
  expect_figures "$work/names/$name"
  [ "$(grep -c '^figures: wrote ' "$work/stdout")" -eq "${#all_figures[@]}" ] \
    || fail "not ${#all_figures[@]} wrote lines for $(printf %q "$name"):
$(cat -v "$work/stdout")"
done

# A figure that cannot be written is named with the system's reason, the
# others are still made, and no PNG bytes reach standard output. Root
# ignores permission bits: it writes into the read-only folder without the
# capability that lets it.
echo "== A figures folder that cannot be written"
copy_run locked
rm -r "$out/figures" && mkdir "$out/figures" && chmod 555 "$out/figures"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --inh-caps=-all --bounding-set=-dac_override)
if "${as_user[@]}" bash -c '! : 2> /dev/null > "$1/probe"' _ "$out/figures"; then
  status=0
  "${as_user[@]}" "$figures" "$out" > "$work/stdout" 2> "$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status with a read-only figures folder"
  [ ! -s "$work/stdout" ] || fail "standard output was not empty:
$(head -c 2000 "$work/stdout" | cat -v)"
  for name in "${all_figures[@]}"; do
    expect_message "figures: $out/figures/$name.png: cannot be written: Permission denied"
  done
  expect_figures "$out" "${all_figures[@]}"
else
  echo "note: cannot make a folder read-only for this user; not checked"
fi
chmod 755 "$out/figures"

echo "== A folder in the place of one figure"
copy_run blocked
rm "$out/figures/HyperelasticCylinderInflation.png"
mkdir "$out/figures/HyperelasticCylinderInflation.png"
run_figures "$out"
[ "$status" -eq 1 ] || fail "exit status $status with a folder in the place of a figure"
expect_message "figures: $out/figures/HyperelasticCylinderInflation.png: cannot be written: Is a directory"
expect_figures "$out" HyperelasticCylinderInflation/

# The damaged copies start with the figures of the good run, so a figure that
# is skipped must also be removed.
echo "== One file removed, one cut short in the middle of a line"
copy_run cut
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
copy_run bad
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

# Every line well formed, but the file is shorter or longer than a complete
# run's; and bytes that a terminal would hide are shown escaped.
echo "== Wrong line counts and invisible bytes, one file each"
copy_run counts
cyclic="$out/Fig3aCyclicLoading/Time_F_S.txt"
relaxation3="$out/Fig3bMultipleStressRelaxation/3Time_F_S_Varnel.txt"
creep="$out/SLSModelAnalyticalSolutionCreeping/Time_Strain_Stress.txt"
inflation="$out/HyperelasticCylinderInflation/Radius_RTZStress.txt"
sinusoid="$out/SLSModelAnalyticalSolutionCyclicLoad/Time_Strain_Stress.txt"
head -n 500 "$cyclic" > "$work/part" && mv "$work/part" "$cyclic"
head -n 1 "$relaxation3" > "$work/part" && mv "$work/part" "$relaxation3"
tail -n 1 "$creep" >> "$creep"
sed -i 's/$/\r/' "$inflation"
strain5="$(sed -n 5p "$sinusoid" | cut -f 2)"
sed -i $'5s/\t/\t\033[31m/' "$sinusoid"
run_figures "$out"
[ "$status" -eq 1 ] || fail "exit status $status with five damaged files"
expect_message "figures: $cyclic: has 500 lines, expected 1981"
expect_message "figures: $relaxation3: has 1 line, expected 3000"
expect_message "figures: $creep: has 202 lines, expected 201"
expect_message "figures: $inflation: line 1, field 4 is not a number: \"-2.52673\\r\" (the file has CRLF line ends)"
expect_message "figures: $sinusoid: line 5, field 2 is not a number: \"\\x1b[31m$strain5\""
expect_figures "$out" SLSModelAnalyticalSolutionCreeping SLSModelAnalyticalSolutionCyclicLoad \
  HyperelasticCylinderInflation Fig3aCyclicLoading_stress_stretch Fig3aCyclicLoading_history \
  Fig3bMultipleStressRelaxation_stress Fig3bMultipleStressRelaxation_stretch
! grep -q $'\r\|\033' "$work/stderr" || fail "a raw carriage return or escape byte on standard error"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All figures checks passed"
