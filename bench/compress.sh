#!/usr/bin/env bash
# compress.sh: compression speed and size, side by side in one run
# (hyperfine, whole processes), on a corpus of about 29 MB of binaries and
# text (the files of bench.lzh, extracted with lhasa):
#   arq a              our compressor on every processor (the default)
#   arq a -T 1         the same on one thread: the same archive, byte for byte
#   gzip -6, pigz -6, libdeflate-gzip -6, zstd -3, jlha a (-lh5-, 8 KB window)
# then the sizes, the ratios of the medians, and the peak memory of arq a at
# two sizes (one file of the corpus, and all of it), on one thread and on all.
# Goals: arq a within 1.5x the time of pigz -6; our size within 0.5% of that
# of the archive written in one piece (bench.arq).
#
#   bench/compress.sh [RUNS]     ARQ_BENCH_DATA=dir overrides ../shared/bench
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-10}
data=${ARQ_BENCH_DATA:-$root/../shared/bench}
arq=$root/build/release/tools/arq/arq

for tool in hyperfine lhasa gzip pigz libdeflate-gzip zstd jlha python3 /usr/bin/time; do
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
threads=$(nproc)
echo "corpus: ${#files[@]} files, $total bytes; $threads processors"

hyperfine --warmup 1 --runs "$runs" --export-json results.json \
  -n 'arq a' "rm -f all.arq && $arq a all.arq ${files[*]} >/dev/null" \
  -n 'arq a -T 1' "rm -f one.arq && $arq a one.arq -T 1 ${files[*]} >/dev/null" \
  -n 'gzip -6' "gzip -6 -c ${files[*]} > corpus.gz" \
  -n 'pigz -6' "pigz -6 -c ${files[*]} > corpus.pigz.gz" \
  -n 'libdeflate-gzip -6' "cat ${files[*]} | libdeflate-gzip -6 -c > corpus.ld.gz" \
  -n 'zstd -3' "zstd -q -3 -c ${files[*]} > corpus.zst" \
  -n 'jlha a' "rm -f corpus.lzh && jlha a corpus.lzh ${files[*]} >/dev/null"

cmp -s all.arq one.arq || { echo "compress.sh: arq a and arq a -T 1 wrote different archives" >&2; exit 1; }
python3 - results.json "$total" "$data/bench.arq" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
total = int(sys.argv[2])
sizes = {"arq a": "all.arq", "arq a -T 1": "one.arq", "gzip -6": "corpus.gz", "pigz -6": "corpus.pigz.gz",
         "libdeflate-gzip -6": "corpus.ld.gz", "zstd -3": "corpus.zst", "jlha a": "corpus.lzh"}
ours = results["arq a"]["median"]
print(f"\nmedians ({len(results['arq a']['times'])} runs each):")
for name, r in results.items():
    size = os.path.getsize(sizes[name])
    print(f"  {name:20} {r['median']:7.3f} s  {r['median'] / ours:6.2f} x arq a   "
          f"{size:10d} bytes ({100 * size / total:5.2f}% of the corpus)")
print(f"\narq a / pigz -6 time:        {ours / results['pigz -6']['median']:.3f} (goal: at most 1.5)")
print(f"arq a -T 1 / arq a time:     {results['arq a -T 1']['median'] / ours:.3f} (the gain of the threads)")
whole = os.path.getsize(sys.argv[3])
print(f"arq a size / bench.arq size: {os.path.getsize('all.arq') / whole:.5f} (written in one piece: {whole} bytes;"
      f" goal: at most 1.005); -T 1 writes the same bytes")
PY

# Peak memory at two sizes: one file of the corpus, and both.
echo
peak() { /usr/bin/time -f %M -o rss "$@" >/dev/null 2>&1; cat rss; }
printf 'peak memory (KB):   %-22s %s\n' "text.txt ($(stat -c %s corpus/text.txt) bytes)" "corpus ($total bytes)"
for option in "" "-T 1"; do
  rm -f small.arq big.arq
  # shellcheck disable=SC2086
  small=$(peak "$arq" a small.arq $option corpus/text.txt)
  # shellcheck disable=SC2086
  big=$(peak "$arq" a big.arq $option "${files[@]}")
  printf '  arq a %-12s %-22s %s\n' "$option" "$small" "$big"
done
