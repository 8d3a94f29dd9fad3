#!/usr/bin/env bash
# bench.sh [filter]: builds the release build, runs every benchmark program of it (or those whose
# benchmark names match the regular expression filter) and prints one table of their figures, so
# that they can be compared from one version to the next. Each program's full results are kept
# as JSON in build/release/bench-results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-.}
"$root/scripts/setup.sh" program tests
export QT_QPA_PLATFORM=offscreen
"$root/scripts/build.sh" release >/dev/null
out="$root/build/release/bench-results"
mkdir -p "$out"
table="$out/table.txt"
printf '%s\t%s\t%s\t%s\t%s\n' program benchmark "time/iter" "items/s" "counters" > "$table"
while IFS= read -r program; do
  name=$(basename "$program")
  echo "bench: running $name" >&2
  "$program" --benchmark_filter="$filter" --benchmark_format=csv --benchmark_out_format=json \
      --benchmark_out="$out/$name.json" 2>/dev/null |
    awk -F, -v program="$name" '
      # Google Benchmark CSV: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,
      # items_per_second,label,error_occurred,error_message, then one column per user counter.
      { gsub(/"/, "") }
      /^name,/ { for (i = 1; i <= NF; i++) head[i] = $i; next }
      NF >= 10 {
        items = ($7 == "") ? "-" : sprintf("%.0f", $7)
        counters = ""
        for (i = 11; i <= NF; i++) if ($i != "") counters = counters head[i] "=" $i " "
        if ($9 == "true") counters = "ERROR " $10
        printf "%s\t%s\t%.3g %s\t%s\t%s\n", program, $1, $3, $5, items, counters
      }' >> "$table"
done < <(find "$root/build/release/bench" -type f -executable -name '*_bench' | sort)
column -t -s $'\t' "$table"
