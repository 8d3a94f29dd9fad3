#!/usr/bin/env bash
# bench.sh [filter]: builds the release build, runs every benchmark program of it (or those whose
# benchmark names match the regular expression filter) and prints one table of their figures, so
# that they can be compared from one version to the next. Each program's full results are kept
# as JSON in build/release/bench-results/.
#
# Then it states how time and peak memory grow with the trace: the benchmarks that take their
# frame count from HALVEX_BENCH_FRAMES (the replay, connector, export and trace-file ones) run
# again at each size of HALVEX_BENCH_SIZES (default 100000 1000000 10000000; empty leaves the
# table out), and a second table gives each one's time per iteration and peak resident memory
# at every size, and how much both grew from the first size to the last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-.}
sizes=${HALVEX_BENCH_SIZES-100000 1000000 10000000}
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
"$root/scripts/build.sh" release >/dev/null
out="$root/build/release/bench-results"
mkdir -p "$out"

# Google Benchmark CSV: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,
# items_per_second,label,error_occurred,error_message, then one column per user counter.
# run <program> <results> <awk> [awk options]: runs one program, keeps its results as
# <results>.json and reads its CSV lines with the awk statements.
run() {
  local program=$1 results=$2 awkprog=$3
  shift 3
  "$program" --benchmark_filter="$filter" --benchmark_format=csv --benchmark_out_format=json \
      --benchmark_out="$out/$results.json" 2>/dev/null |
    awk -F, "$@" '
      { gsub(/"/, "") }
      /^name,/ { for (i = 1; i <= NF; i++) head[i] = $i; next }
      NF >= 10 { '"$awkprog"' }'
}

table="$out/table.txt"
printf '%s\t%s\t%s\t%s\t%s\n' program benchmark "time/iter" "items/s" "counters" > "$table"
while IFS= read -r program; do
  name=$(basename "$program")
  echo "bench: running $name" >&2
  run "$program" "$name" '
        items = ($7 == "") ? "-" : sprintf("%.0f", $7)
        counters = ""
        for (i = 11; i <= NF; i++) if ($i != "") counters = counters head[i] "=" $i " "
        if ($9 == "true") counters = "ERROR " $10
        printf "%s\t%s\t%.3g %s\t%s\t%s\n", program, $1, $3, $5, items, counters' -v program="$name" >> "$table"
done < <(find "$root/build/release/bench" -type f -executable -name '*_bench' | sort)
column -t -s $'\t' "$table"

[[ -n "$sizes" ]] || exit 0
# One line per size and benchmark: size, program, benchmark, milliseconds per iteration, peak
# resident megabytes ("-" where the benchmark states none).
scaling="$out/scaling.txt"
: > "$scaling"
for size in $sizes; do
  for name in link_bench trace_bench export_bench vorn_bench; do
    program=$(find "$root/build/release/bench" -type f -executable -name "$name" | head -n 1)
    [[ -n "$program" ]] || continue
    echo "bench: running $name at $size frames" >&2
    HALVEX_BENCH_FRAMES=$size run "$program" "$name-$size" '
        peak = "-"
        for (i = 11; i <= NF; i++) if (head[i] == "peak RSS MB" && $i != "") peak = sprintf("%.0f", $i)
        scale = ($5 == "ns") ? 1e-6 : ($5 == "us") ? 1e-3 : ($5 == "s") ? 1e3 : 1
        if ($9 != "true") printf "%s\t%s\t%s\t%.6g\t%s\n", size, program, $1, $3 * scale, peak' \
        -v program="$name" -v size="$size" >> "$scaling"
  done
done
echo
echo "Growth with the frame count (time per iteration, peak resident memory):"
awk -F'\t' -v sizes="$sizes" '
  BEGIN { n = split(sizes, size, " ") }
  {
    key = $2 "\t" $3
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    ms[key, $1] = $4; mb[key, $1] = $5
  }
  function cell(v) { return (v == "") ? "-" : v }
  function growth(a, b) { return (a == "" || b == "" || a == "-" || b == "-" || a + 0 == 0) ? "-" : sprintf("x%.1f", b / a) }
  END {
    line = "program\tbenchmark"
    for (i = 1; i <= n; i++) line = line "\tms @" size[i]
    line = line "\ttime grew"
    for (i = 1; i <= n; i++) line = line "\tMB @" size[i]
    print line "\tmemory grew"
    for (k = 1; k <= keys; k++) {
      key = order[k]
      line = key
      for (i = 1; i <= n; i++) line = line "\t" cell(ms[key, size[i]] == "" ? "" : sprintf("%.4g", ms[key, size[i]]))
      line = line "\t" growth(ms[key, size[1]], ms[key, size[n]])
      for (i = 1; i <= n; i++) line = line "\t" cell(mb[key, size[i]])
      print line "\t" growth(mb[key, size[1]], mb[key, size[n]])
    }
  }' "$scaling" | column -t -s $'\t'
