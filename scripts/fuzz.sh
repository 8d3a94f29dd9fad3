#!/usr/bin/env bash
# fuzz.sh [target...]: builds the fuzz targets (build/fuzz, or the build HALVEX_FUZZ_BUILD names:
# clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a
# bounded time, several at once. Without targets every fuzz_* target runs. Fails when a target
# finds a crash, a hang, a leak or a sanitizer report; the reproducer is kept in
# build/<kind>/artifacts/<target>/ and the command that replays it is printed.
#
# fuzz.sh --long <target> [libFuzzer options...]: runs one target until it finds something or
# is stopped (Ctrl+C), in HALVEX_FUZZ_JOBS processes; options go to libFuzzer (for example
# -max_total_time=3600).
#
# fuzz.sh --replay <target> <file...>: runs the target once on each file (a saved reproducer).
#
# Settings (environment):
#   HALVEX_FUZZ_SECONDS  seconds per target (default 10, or 5 on fewer than four cores: the
#                        35 or so targets run in about a minute on 8 cores and in about a
#                        minute and a half on 2, which keeps the test command's budget)
#   HALVEX_FUZZ_RUNS     a number of runs per target instead of a time
#   HALVEX_FUZZ_JOBS     targets run at once (default: the number of cores)
#   HALVEX_FUZZ_BUILD    the build kind whose fuzz targets run (default fuzz, optimised; the
#                        test command runs those of its AddressSanitizer build, asan, which
#                        compiled the libraries for its tests and its fuzz targets at once)
#
# Corpora: each target starts from the generated seeds (build/<kind>/seeds/<target>, from the
# simulated phones and the files the program saves) and the checked-in ones (fuzz/corpus/<target>);
# what it finds is kept in build/<kind>/corpus/<target> for the next run. A dictionary
# fuzz/dict/<target>.dict is used when it exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${HALVEX_FUZZ_BUILD:-fuzz}
build="$root/build/$kind"
seconds=${HALVEX_FUZZ_SECONDS:-$(( $(nproc) >= 4 ? 10 : 5 ))}
runs=${HALVEX_FUZZ_RUNS:-}
jobs=${HALVEX_FUZZ_JOBS:-$(nproc)}

mode=bounded
case "${1:-}" in
  --long) mode=long; shift ;;
  --replay) mode=replay; shift ;;
esac

"$root/scripts/setup.sh" program fuzz
"$root/scripts/build.sh" "$kind" fuzzers >/dev/null
mkdir -p "$build/seeds"
if [[ ! -e "$build/seeds/.done" || "$build/fuzz/seeds/halvex_fuzz_seeds" -nt "$build/seeds/.done" ]]; then
  rm -rf "$build/seeds" && mkdir -p "$build/seeds"
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/seeds/halvex_fuzz_seeds" "$build/seeds" >/dev/null
  touch "$build/seeds/.done"
fi

export QT_QPA_PLATFORM=offscreen
# The targets that read files write them to a scratch folder: in memory when there is one.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The libFuzzer arguments every run of a target shares: corpus folders and dictionary.
corpus_args() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  args=(-artifact_prefix="$build/artifacts/$t/" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [[ -f "$root/fuzz/dict/$t.dict" ]] && args+=(-dict="$root/fuzz/dict/$t.dict")
  args+=("$build/corpus/$t")
  [[ -d "$build/seeds/$t" ]] && args+=("$build/seeds/$t")
  [[ -d "$root/fuzz/corpus/$t" ]] && args+=("$root/fuzz/corpus/$t")
  return 0
}

target_path() {
  local exe="$build/fuzzers/$1"
  [[ -x "$exe" ]] || { echo "fuzz.sh: no fuzz target '$1' (see $build/fuzzers)" >&2; exit 2; }
  echo "$exe"
}

case "$mode" in
  long)
    t=${1:?"fuzz.sh --long <target> [libFuzzer options...]"}; shift
    exe=$(target_path "$t")
    corpus_args "$t"
    exec "$exe" -jobs="$jobs" -workers="$jobs" "$@" "${args[@]}"
    ;;
  replay)
    t=${1:?"fuzz.sh --replay <target> <file...>"}; shift
    exe=$(target_path "$t")
    exec "$exe" "$@"
    ;;
esac

if (($#)); then
  targets=("$@")
  for t in "${targets[@]}"; do target_path "$t" >/dev/null; done
else
  mapfile -t targets < <(find "$build/fuzzers" -maxdepth 1 -name 'fuzz_*' -type f -executable -printf '%f\n' | sort)
fi
budget=(-max_total_time="$seconds")
[[ -n "$runs" ]] && budget=(-runs="$runs")
logs="$build/logs"
mkdir -p "$logs"

# One target: its log, then one summary line (or the failure with its reproducer).
run_one() {
  local t=$1 exe log status
  exe=$(target_path "$t")
  log="$logs/$t.log"
  corpus_args "$t"
  rm -f "$build/artifacts/$t"/*
  if "$exe" "${budget[@]}" "${args[@]}" >"$log" 2>&1; then status=ok; else status=FAILED; fi
  local edges execs
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  execs=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  printf '%-28s %-6s edges %-6s exec/s %s\n' "$t" "$status" "${edges:-?}" "${execs:-?}"
  if [[ $status == FAILED ]]; then
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" | head -8 | sed 's/^/    /'
    for a in "$build/artifacts/$t"/*; do
      [[ -e $a ]] && echo "    replay: scripts/fuzz.sh --replay $t $a"
    done
    return 1
  fi
}

echo "== fuzz: ${#targets[@]} targets, ${runs:+$runs runs}${runs:-$seconds s} each, $jobs at once"
failed=0
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
if ((failed)); then
  echo "fuzz.sh: a target failed; logs in $logs" >&2
  exit 1
fi
echo "== fuzz: every target ran clean"
