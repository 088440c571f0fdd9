#!/usr/bin/env bash
# decode.sh: expansion speed, side by side in one run (hyperfine):
#   arq x bench.arq            our decoder, writing the files
#   lhasa x bench.lzh          the same compressed streams as LHA -lh4- members
#   gzip -dc, libdeflate-gunzip  the same 28.9 MB gzipped at -6, written to files
#   (goal: arq x at most 0.85 x the time of libdeflate-gunzip)
# once replacing the files of the run before and once into empty directories,
# then checks every output against SHA256SUMS; then arq t against gzip -dc to
# /dev/null (goal: at most 1.2 x its time); and shows the peak memory of
# arq x on a small and on the large archive (it stays flat).
#
#   bench/decode.sh [RUNS]     ARQ_BENCH_DATA=dir overrides ../shared/bench
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-10}
data=${ARQ_BENCH_DATA:-$root/../shared/bench}
arq=$root/build/release/tools/arq/arq

for tool in hyperfine lhasa gzip libdeflate-gunzip python3 sha256sum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "decode.sh: $tool is missing" >&2; exit 2; }
done
[ -f "$data/bench.arq" ] || { echo "decode.sh: no $data/bench.arq (set ARQ_BENCH_DATA)" >&2; exit 2; }
./dev build release >/dev/null
[ -x "$arq" ] || { echo "decode.sh: $arq is not built (the arq command line comes with the container side)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/bench.arq" "$data/bench.lzh" "$work/"
# The same bytes, gzipped at -6, one member per file as the archives hold them.
mkdir "$work/plain"
lhasa xqfw="$work/plain" "$work/bench.lzh" >/dev/null
for file in bin.dat text.txt; do gzip -6 -c "$work/plain/$file" > "$work/$file.gz"; done
mkdir -p "$work"/{arq,lha,gzip,libdeflate}

cd "$work"
commands=(
  -n 'arq x' "$arq x bench.arq -d arq -o >/dev/null"
  -n 'lhasa x' "lhasa xqfw=lha bench.lzh >/dev/null"
  -n 'gzip -dc' "gzip -dc bin.dat.gz > gzip/bin.dat && gzip -dc text.txt.gz > gzip/text.txt"
  -n 'libdeflate-gunzip' "libdeflate-gunzip -c bin.dat.gz > libdeflate/bin.dat && libdeflate-gunzip -c text.txt.gz > libdeflate/text.txt"
)
verify() {
  for dir in arq lha gzip libdeflate; do
    (cd "$dir" && sha256sum --quiet -c "$data/SHA256SUMS") || { echo "decode.sh: $dir output differs" >&2; exit 1; }
  done
  echo "outputs verified against SHA256SUMS"
}
medians() {
  python3 - "$1" "$2" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = results["arq x"]["median"]
print(f"\nmedians ({len(results['arq x']['times'])} runs each), {sys.argv[2]}:")
for name, r in results.items():
    print(f"  {name:18} {r['median']:.3f} s   {r['median'] / ours:5.2f} x the time of arq x")
print(f"  arq x / libdeflate-gunzip: {ours / results['libdeflate-gunzip']['median']:.3f} (goal: at most 0.85)")
PY
}

# Every run after the first replaces the files of the run before: each tool
# then also pays for the old files (truncated, or removed by the rename over
# them) while their data may still be going to the disk.
hyperfine --warmup 1 --runs "$runs" --export-json replacing.json "${commands[@]}"
verify
# The same into empty directories: decoding and writing only.
fresh=()
for dir in arq lha gzip libdeflate; do fresh+=(--prepare "rm -rf $dir && mkdir $dir"); done
hyperfine --warmup 1 --runs "$runs" --export-json fresh.json "${fresh[@]}" "${commands[@]}"
verify
medians replacing.json "replacing the files of the run before"
medians fresh.json "into empty directories"

# Testing: arq t checks every entry's CRC; gzip -dc of the same data to /dev/null.
hyperfine --warmup 1 --runs "$runs" --export-json testing.json \
  -n 'arq t' "$arq t bench.arq >/dev/null" \
  -n 'gzip -dc' "gzip -dc bin.dat.gz >/dev/null && gzip -dc text.txt.gz >/dev/null"
python3 - testing.json <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"\n  arq t {results['arq t']:.3f} s, gzip -dc {results['gzip -dc']:.3f} s:"
      f" arq t / gzip -dc {results['arq t'] / results['gzip -dc']:.3f} (goal: at most 1.2)")
PY

# Peak memory at two sizes: a 4 MB archive and the 29 MB one.
echo
for archive in "$root/tests/data/reference/sizes.arq" bench.arq; do
  rm -rf peak && mkdir peak
  size=$(stat -c %s "$archive")
  /usr/bin/time -f "%M" -o rss "$arq" x "$archive" -d peak -o >/dev/null
  echo "peak memory of arq x on $(basename "$archive") ($size bytes): $(cat rss) KB"
done
