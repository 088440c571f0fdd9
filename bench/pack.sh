#!/usr/bin/env bash
# pack.sh: packing a product of many small files (bench/payload.py), side by
# side in one run (hyperfine, whole processes), at two payload sizes:
#   mksetup            the setup file, on every processor (the default)
#   mksetup -T 1       the same on one thread: the same bytes
#   arq a, arq a -T 1  an archive of the same files
#   makeself           a self-extracting file of them (gzip -9, its default; and --pigz)
#   tar czf, tar | pigz -6
# then the medians, the ratios to mksetup, and the peak memory of each
# (/usr/bin/time) at both sizes. Goal: mksetup of the 20,000-file payload in at
# most 0.82 s on 15 processors (6x faster than the 4.9 s it took on one).
#
#   bench/pack.sh [FILES] [RUNS]     defaults: 20000 files, 5 runs each
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
files=${1:-20000}
runs=${2:-5}
build=$root/build/release
mksetup=$build/tools/mksetup/mksetup
arq=$build/tools/arq/arq

for tool in hyperfine tar makeself pigz python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "pack.sh: $tool is missing" >&2; exit 2; }
done
./dev build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "$(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg)"

# The commands, by name, for a payload below $1.
declare -A command
commands_for() {
  local top=$1
  command=(
    ['mksetup']="$mksetup -o out.run --script $top/setup.ins $top/files"
    ['mksetup -T 1']="$mksetup -T 1 -o one.run --script $top/setup.ins $top/files"
    ['arq a']="rm -f out.arq && cd $top/files && $arq a $work/out.arq -r '*' >/dev/null"
    ['arq a -T 1']="rm -f one.arq && cd $top/files && $arq a $work/one.arq -T 1 -r '*' >/dev/null"
    ['makeself']="makeself --quiet $top/files out.makeself.run pack true"
    ['makeself --pigz']="makeself --quiet --pigz $top/files pigz.makeself.run pack true"
    ['tar czf']="tar -czf out.tgz -C $top/files ."
    ['tar | pigz -6']="tar -cf - -C $top/files . | pigz -6 > pigz.tgz"
  )
}
order=('mksetup' 'mksetup -T 1' 'arq a' 'arq a -T 1' 'makeself' 'makeself --pigz' 'tar czf' 'tar | pigz -6')

for size in $((files / 4)) "$files"; do
  top=$work/p$size
  python3 "$root/bench/payload.py" "$size" "$top"
  echo
  echo "== $size small files and 3 large ones ($(du -sh "$top/files" | cut -f1))"
  commands_for "$top"
  arguments=()
  for name in "${order[@]}"; do arguments+=(-n "$name" "${command[$name]}"); done
  hyperfine --warmup 1 --runs "$runs" --export-json "results-$size.json" "${arguments[@]}" >/dev/null
  cmp -s out.run one.run || { echo "pack.sh: mksetup -T 1 wrote other bytes" >&2; exit 1; }
  cmp -s out.arq one.arq || { echo "pack.sh: arq a -T 1 wrote other bytes" >&2; exit 1; }
  for name in "${order[@]}"; do
    /usr/bin/time -f %M -o rss sh -c "${command[$name]}" >/dev/null 2>&1
    echo "$name	$(cat rss)" >>"peaks-$size.tsv"
  done
  python3 - "results-$size.json" "peaks-$size.tsv" "$size" out.run out.arq out.makeself.run out.tgz pigz.tgz <<'PY'
import json, os, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
peaks = dict(line.rstrip("\n").split("\t") for line in open(sys.argv[2]))
size = int(sys.argv[3])
print(f"  {'':18} {'median s':>9} {'/ mksetup':>10} {'peak KB':>9}")
for name, median in results.items():
    print(f"  {name:18} {median:9.3f} {median / results['mksetup']:10.2f} {peaks[name]:>9}")
print("  sizes: " + ", ".join(f"{name} {os.path.getsize(name):,}" for name in sys.argv[4:]))
print(f"  mksetup -T 1 / mksetup: {results['mksetup -T 1'] / results['mksetup']:.2f};"
      f" arq a -T 1 / arq a: {results['arq a -T 1'] / results['arq a']:.2f}")
if size >= 20000:
    print(f"  goal: mksetup at most 0.82 s (4.9 s / 6): {results['mksetup']:.3f} s,"
          f" {4.9 / results['mksetup']:.1f}x the one-thread figure")
PY
done
