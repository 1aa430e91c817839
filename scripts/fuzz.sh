#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for N seconds:
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 60 seconds, every target)
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/TARGET; the corpus grown
# by each run is kept in build-fuzz/corpus/TARGET for the next run; fuzz/seeds/TARGET, when
# present, holds hand-made starting inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
dir="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DPELIDOR_FUZZ=ON \
  -DPELIDOR_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$dir/fuzz/targets.txt"
fi
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  echo "== $t: ${seconds}s"
  seeds=()
  [ -d "$root/fuzz/seeds/$t" ] && seeds=("$root/fuzz/seeds/$t")
  # -timeout: an input that runs for 10 s is a hang, and a finding (libFuzzer's own limit is
  # 20 minutes, longer than a run).
  if ! "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$t/" "$dir/corpus/$t" "${seeds[@]}" 2>"$dir/findings/$t.log"; then
    echo "   FOUND something: see $dir/findings/$t and $dir/findings/$t.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$dir/findings/$t.log" | sed 's/^/   /' || true
done
exit $status
