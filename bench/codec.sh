#!/usr/bin/env bash
# codec.sh: the decoder against libdeflate in one process, on the same data
# (bench/codec_vs_libdeflate.cpp: into memory, and into a file), then the
# codec's microbenchmarks (codec_bench) when Google Benchmark is installed.
# Goal: the decoder at or above libdeflate's MB/s (a ratio of at most 1).
#
#   bench/codec.sh [RUNS]     ARQ_BENCH_DATA=dir overrides ../shared/bench
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-15}
data=${ARQ_BENCH_DATA:-$root/../shared/bench}
[ -f "$data/bench.arq" ] || { echo "codec.sh: no $data/bench.arq (set ARQ_BENCH_DATA)" >&2; exit 2; }
./dev build release >/dev/null
vs=$root/build/release/bench/codec_vs_libdeflate
[ -x "$vs" ] || { echo "codec.sh: $vs is not built (libdeflate-dev is missing)" >&2; exit 2; }
"$vs" "$data/bench.arq" "$runs"
bench=$root/build/release/bench/codec_bench
if [ -x "$bench" ]; then
  echo
  ARQ_BENCH_DATA=$data TMPDIR=${TMPDIR:-/dev/shm} "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
