#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each:
#   scripts/fuzz.sh [--runs N | SECONDS] [--jobs J] [TARGET...]
# By default every target runs one million inputs (--runs), as many targets at a time as the
# machine has processors (--jobs). A number of SECONDS in place of --runs runs each target for
# that long instead (a quick look). A run's size is counted in inputs, not seconds: the
# targets differ a hundredfold in what one input costs (a whole catalogue in SQLite, or up to
# 64 edits of a FAT disk each followed by a read of the whole volume, against a few hundred
# bytes of header), and a fixed time left the slow ones with a few ten thousand inputs.
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/TARGET; the corpus grown
# by each run is kept in build-fuzz/corpus/TARGET for the next run; fuzz/seeds/TARGET, when
# present, holds hand-made starting inputs. Each target's inputs and time are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=1000000
seconds=""
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        [0-9]*) seconds=$1 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1") ;;
    esac
    shift
done
dir="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DPELIDOR_FUZZ=ON \
  -DPELIDOR_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < "$dir/fuzz/targets.txt"
fi
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -n "$seconds" ]; then
  size=(-max_total_time="$seconds")
  echo "== each target for ${seconds}s, $jobs at a time"
else
  size=(-runs="$runs")
  echo "== each target for $runs inputs, $jobs at a time"
fi

# One target: its run, then a line with its inputs, new corpus entries and time; a file
# TARGET.found when it found something.
run_target() {
  local t=$1 start end
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  rm -f "$dir/findings/$t.found"
  local seeds=()
  [ -d "$root/fuzz/seeds/$t" ] && seeds=("$root/fuzz/seeds/$t")
  start=$(date +%s)
  # -timeout: an input that runs for 10 s is a hang, and a finding (libFuzzer's own limit is
  # 20 minutes, longer than a run).
  if ! "$dir/fuzz/$t" "${size[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$t/" "$dir/corpus/$t" "${seeds[@]}" \
      2>"$dir/findings/$t.log"; then
    touch "$dir/findings/$t.found"
  fi
  end=$(date +%s)
  local inputs added
  inputs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$dir/findings/$t.log")
  added=$(awk '/^stat::new_units_added/ {print $2}' "$dir/findings/$t.log")
  printf '%-22s %10s inputs  %6s new  %5ss%s\n' "$t" "${inputs:-?}" "${added:-?}" \
    "$((end - start))" "$([ -e "$dir/findings/$t.found" ] && echo '  FOUND something')"
}

running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
for t in "${targets[@]}"; do
  if [ -e "$dir/findings/$t.found" ]; then
    echo "$t: see $dir/findings/$t and $dir/findings/$t.log"
    status=1
  fi
done
exit $status
