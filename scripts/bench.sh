#!/usr/bin/env bash
# bench.sh [filter]: builds the release build, runs every benchmark program of it (or those whose
# benchmark names match the regular expression filter) and prints one table of their figures, so
# that they can be compared from one version to the next. Each program's full results are kept
# as JSON in build/release/bench-results/, and the tables are read from them.
#
# Then it states how time and peak memory grow with the trace: the benchmarks that take their
# frame count from HALVEX_BENCH_FRAMES (the replay, connector, export and trace-file ones) run
# again at each size of HALVEX_BENCH_SIZES (default 100000 1000000 10000000; for instance
# "100000 1000000 10000000 30000000" goes on to 30 million; empty leaves the table out), and a
# second table gives each one's time per iteration and peak resident memory at every size, how
# much both grew from the first size to the last, and the huge-page fall-backs of its run at
# every size where it counts them (a figure measured with fall-backs is not comparable with
# one measured without).
#
# A benchmark that reports an error (its row reads "ERROR ..."), or a benchmark program that
# fails, makes the script exit with status 1 once its tables are printed, naming each failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-.}
sizes=${HALVEX_BENCH_SIZES-100000 1000000 10000000}
"$root/scripts/setup.sh" program tests
export QT_QPA_PLATFORM=offscreen
"$root/scripts/build.sh" release >/dev/null
out="$root/build/release/bench-results"
mkdir -p "$out"
failures="$out/failures.txt"
: > "$failures"

# finish: names every failure and exits 1 if there was one, 0 otherwise.
finish() {
  if [[ -s "$failures" ]]; then
    echo >&2
    echo "bench: failed:" >&2
    sed 's/^/  /' "$failures" >&2
    exit 1
  fi
  exit 0
}

# run <program> <results>: runs one program's benchmarks, keeps their results as
# <results>.json and prints one tab-separated line per benchmark: its name, the time per
# iteration and its unit, items per second (or bytes per second, in MiB/s; "-" without
# either), its error ("" without) and its user counters as name=value separated by blanks.
# (The results come from the JSON file: the CSV output stops a program whose benchmarks do not
# all state the same counters.)
run() {
  local results="$out/$2.json" status=0
  rm -f "$results"
  "$1" --benchmark_filter="$filter" --benchmark_out_format=json --benchmark_out="$results" >/dev/null 2>&1 || status=$?
  (( status == 0 )) || echo "$2: the program exited with status $status" >> "$failures"
  [[ -s "$results" ]] || return 0
  jq -r '
    ["name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
     "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
     "bytes_per_second", "items_per_second", "label", "error_occurred", "error_message",
     "aggregate_name", "aggregate_unit"] as $fields
    | .benchmarks[]
    | [.name,
       (.real_time | tostring), .time_unit,
       (if .items_per_second then (.items_per_second | floor | tostring)
        elif .bytes_per_second then "\(.bytes_per_second / 1048576 | . * 10 | round / 10) MiB/s"
        else "-" end),
       (if .error_occurred then (.error_message // "error") else "" end),
       ([to_entries[] | select(.key as $k | $fields | index($k) | not) | "\(.key)=\(.value | if type == "number" then (. * 1000 | round / 1000) else . end)"] | join(" "))]
    | @tsv' "$results"
}

table="$out/table.txt"
printf '%s\t%s\t%s\t%s\t%s\n' program benchmark "time/iter" "rate" "counters" > "$table"
while IFS= read -r program; do
  name=$(basename "$program")
  echo "bench: running $name" >&2
  run "$program" "$name" | awk -F'\t' -v program="$name" -v failures="$failures" '
    $5 != "" { print program ": " $1 ": " $5 >> failures }
    { printf "%s\t%s\t%.3g %s\t%s\t%s\n", program, $1, $2, $3, $4, ($5 != "") ? "ERROR " $5 : $6 }' >> "$table"
done < <(find "$root/build/release/bench" -type f -executable -name '*_bench' | sort)
column -t -s $'\t' "$table"

[[ -n "$sizes" ]] || finish
# One line per size and benchmark: size, program, benchmark, milliseconds per iteration, peak
# resident megabytes and huge-page fall-backs ("-" where the benchmark states none).
scaling="$out/scaling.txt"
: > "$scaling"
for size in $sizes; do
  for name in link_bench trace_bench export_bench vorn_bench; do
    program=$(find "$root/build/release/bench" -type f -executable -name "$name" | head -n 1)
    [[ -n "$program" ]] || continue
    echo "bench: running $name at $size frames" >&2
    HALVEX_BENCH_FRAMES=$size run "$program" "$name-$size" | awk -F'\t' -v program="$name" -v size="$size" -v failures="$failures" '
      function counter(name,   value) {
        value = "-"
        if (match($6, name "=[0-9.eE+-]+")) value = sprintf("%.0f", substr($6, RSTART + length(name) + 1, RLENGTH - length(name) - 1))
        return value
      }
      $5 != "" { print program " at " size " frames: " $1 ": " $5 >> failures; next }
      {
        scale = ($3 == "ns") ? 1e-6 : ($3 == "us") ? 1e-3 : ($3 == "s") ? 1e3 : 1
        printf "%s\t%s\t%s\t%.6g\t%s\t%s\n", size, program, $1, $2 * scale, counter("peak RSS MB"), counter("THP fall-backs")
      }' >> "$scaling"
  done
done
echo
echo "Growth with the frame count (milliseconds per iteration, peak resident megabytes, huge-page fall-backs):"
awk -F'\t' -v sizes="$sizes" '
  BEGIN { n = split(sizes, size, " ") }
  {
    key = $2 "\t" $3
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    ms[key, $1] = $4; mb[key, $1] = $5; fallbacks[key, $1] = $6
  }
  function shown(v) { return (v == "") ? "-" : v }
  function growth(a, b) { return (a == "" || b == "" || a == "-" || b == "-" || a + 0 == 0) ? "-" : sprintf("x%.1f", b / a) }
  END {
    line = "program\tbenchmark"
    for (i = 1; i <= n; i++) line = line "\tms @" size[i]
    line = line "\ttime grew"
    for (i = 1; i <= n; i++) line = line "\tMB @" size[i]
    line = line "\tmemory grew"
    for (i = 1; i <= n; i++) line = line "\tTHP fall-backs @" size[i]
    print line
    for (k = 1; k <= keys; k++) {
      key = order[k]
      line = key
      for (i = 1; i <= n; i++) line = line "\t" ((ms[key, size[i]] == "") ? "-" : sprintf("%.4g", ms[key, size[i]]))
      line = line "\t" growth(ms[key, size[1]], ms[key, size[n]])
      for (i = 1; i <= n; i++) line = line "\t" shown(mb[key, size[i]])
      line = line "\t" growth(mb[key, size[1]], mb[key, size[n]])
      for (i = 1; i <= n; i++) line = line "\t" shown(fallbacks[key, size[i]])
      print line
    }
  }' "$scaling" | column -t -s $'\t'
finish
