#!/usr/bin/env bash
# compress.sh: compression speed and size, side by side in one run
# (hyperfine), on a corpus of about 29 MB of binaries and text (the files of
# bench.lzh, extracted with lhasa):
#   arqbench      our compressor (cxCompressFile, 4 KB window, -lh4- blocks)
#   gzip -6
#   jlha a        writes -lh5- (8 KB window), the closest peer
# Goals: our size within 5% of jlha's, our time at most gzip -6's.
#
#   bench/compress.sh [RUNS]     ARQ_BENCH_DATA=dir overrides ../shared/bench
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-5}
data=${ARQ_BENCH_DATA:-$root/../shared/bench}
arqbench=$root/build/release/bench/arqbench

for tool in hyperfine lhasa gzip jlha python3; do
  command -v "$tool" >/dev/null || { echo "compress.sh: $tool is missing" >&2; exit 2; }
done
[ -f "$data/bench.lzh" ] || { echo "compress.sh: no $data/bench.lzh (set ARQ_BENCH_DATA)" >&2; exit 2; }
./dev build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
lhasa xqfw="$work/corpus" "$data/bench.lzh" >/dev/null
cd "$work"
files=(corpus/bin.dat corpus/text.txt)
total=$(cat "${files[@]}" | wc -c)
echo "corpus: ${#files[@]} files, $total bytes"

hyperfine --warmup 1 --runs "$runs" --export-json results.json \
  -n 'arqbench' "$arqbench ours.arqs ${files[*]} >/dev/null" \
  -n 'gzip -6' "gzip -6 -c ${files[*]} > corpus.gz" \
  -n 'jlha a' "rm -f corpus.lzh && jlha a corpus.lzh ${files[*]} >/dev/null"

"$arqbench" ours.arqs "${files[@]}" | tee ours.txt
python3 - results.json ours.txt corpus.gz corpus.lzh "$total" <<'PY'
import json, os, re, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours_size = int(re.search(r"with entry headers (\d+)", open(sys.argv[2]).read()).group(1))
sizes = {"arqbench": ours_size, "gzip -6": os.path.getsize(sys.argv[3]), "jlha a": os.path.getsize(sys.argv[4])}
total = int(sys.argv[5])
print(f"\nmedians ({len(results['arqbench']['times'])} runs each), sizes:")
for name, r in results.items():
    print(f"  {name:10} {r['median']:7.3f} s  {sizes[name]:10d} bytes ({100 * sizes[name] / total:5.2f}% of the corpus)")
print(f"\nour size / jlha -lh5- size: {sizes['arqbench'] / sizes['jlha a']:.4f} (goal: at most 1.05)")
print(f"our time / gzip -6 time:    {results['arqbench']['median'] / results['gzip -6']['median']:.4f} (goal: at most 1.00)")
PY
