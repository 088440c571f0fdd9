#!/usr/bin/env bash
# scale.sh: a large product, side by side in one run (hyperfine):
#   mksetup              packing 20,000 small files and a few large ones, on every
#                        processor and on one thread (-T 1: the same bytes)
#   setup --check        testing every entry of the setup file
#   setup --unattended   installing every file
#   tar -xf              unpacking the same files from a plain tar
#   makeself             packing the same files, and unpacking them (--noexec --target)
# then the peak memory (/usr/bin/time) of arq a, arq x and the setup at two
# payload sizes, which should stay about the same.
#
#   bench/scale.sh [FILES] [RUNS]     defaults: 20000 files, 3 runs each
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
files=${1:-20000}
runs=${2:-3}
build=$root/build/release

for tool in hyperfine tar makeself python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "scale.sh: $tool is missing" >&2; exit 2; }
done
./dev build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The payload: bench/payload.py.
make_payload() { python3 "$root/bench/payload.py" "$1" "$2"; }

echo "== payload: $files small files and 3 large ones"
make_payload "$files" "$work/big"
(cd "$work/big/files" && tar -cf "$work/payload.tar" .)
du -sh "$work/big/files" | sed 's/^/   /'

cd "$work"
mkdir -p home tmp
env_setup=(env HOME="$work/home" ARQ_DRIVE_C="$work/home" XDG_CONFIG_HOME="$work/home/.config"
           XDG_DATA_HOME="$work/home/.local/share" TMP="$work/tmp")
"$build/tools/mksetup/mksetup" -o scale.run --script big/setup.ins big/files >/dev/null
makeself --quiet big/files payload.makeself.run "scale" true >/dev/null

# hyperfine takes one --prepare per command, in the order of the commands.
hyperfine --warmup 0 --runs "$runs" --export-json results.json \
  --prepare true -n 'mksetup' "$build/tools/mksetup/mksetup -o scale-again.run --script big/setup.ins big/files" \
  --prepare true -n 'mksetup -T 1' "$build/tools/mksetup/mksetup -T 1 -o scale-one.run --script big/setup.ins big/files" \
  --prepare true -n 'makeself (pack)' "makeself --quiet big/files again.makeself.run scale true" \
  --prepare true -n 'setup --check' "./scale.run --check" \
  --prepare "rm -rf home/Veltrane home/.config tmp/*" -n 'setup --unattended' "${env_setup[*]} ./scale.run --unattended" \
  --prepare "rm -rf out && mkdir out" -n 'tar -xf' "tar -xf payload.tar -C out" \
  --prepare "rm -rf mout" -n 'makeself (unpack)' "./payload.makeself.run --quiet --noexec --target mout"

cmp -s scale-again.run scale-one.run || { echo "scale.sh: mksetup -T 1 wrote other bytes" >&2; exit 1; }
python3 - results.json <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print("\nmedians:")
for name, median in results.items():
    print(f"  {name:20} {median:8.3f} s")
print(f"\n  mksetup -T 1 / mksetup:      {results['mksetup -T 1'] / results['mksetup']:5.2f} (the gain of the threads)")
print(f"  install / tar -xf:           {results['setup --unattended'] / results['tar -xf']:5.2f}")
print(f"  install / makeself unpack:   {results['setup --unattended'] / results['makeself (unpack)']:5.2f}")
PY

# Peak memory at two payload sizes (a quarter of the files, and all of them).
echo
peak() { /usr/bin/time -f %M -o rss "$@" >/dev/null 2>&1; cat rss; }
echo "peak memory (KB):          $((files / 4)) files    $files files"
make_payload $((files / 4)) "$work/small"
declare -A kb
for size in small big; do
  rm -rf "arq-$size.arq" "x-$size" home/Veltrane tmp/* && mkdir -p "x-$size"
  kb[a,$size]=$(cd "$size/files" && peak "$build/tools/arq/arq" a "$work/arq-$size.arq" -r '*')
  kb[x,$size]=$(peak "$build/tools/arq/arq" x "arq-$size.arq" -r -d "x-$size")
  "$build/tools/mksetup/mksetup" -o "setup-$size.run" --script "$size/setup.ins" "$size/files" >/dev/null
  kb[s,$size]=$(peak "${env_setup[@]}" "./setup-$size.run" --unattended)
done
printf '  arq a                  %10s %14s\n' "${kb[a,small]}" "${kb[a,big]}"
printf '  arq x                  %10s %14s\n' "${kb[x,small]}" "${kb[x,big]}"
printf '  setup --unattended     %10s %14s\n' "${kb[s,small]}" "${kb[s,big]}"
