#!/usr/bin/env bash
# install.sh: the setup's install against the peers that unpack the same
# files, side by side in one run (hyperfine) at several payload sizes:
#   setup --unattended   installing every file (journal, manifest, uninstall program)
#   tar -xf              unpacking the same files from a plain tar
#   makeself             unpacking its archive of the same files (--noexec --target)
#   setup --check        testing every entry (the digest, then each CRC)
#   gzip -dc             decompressing a tar.gz of the same files to /dev/null
# then the system calls of one install and one tar -xf (strace -c -f), per
# installed file, and the bytes the install reads against the size of the
# setup file. Each payload is bench/payload.py's: N small files and three
# large ones.
#
#   bench/install.sh [RUNS] [N...]     defaults: 5 runs, 5000 20000 40000 files
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-5}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(5000 20000 40000)
build=$root/build/release

for tool in hyperfine tar gzip makeself python3 strace; do
  command -v "$tool" >/dev/null || { echo "install.sh: $tool is missing" >&2; exit 2; }
done
./dev build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p home tmp
env_setup=(env HOME="$work/home" ARQ_DRIVE_C="$work/home" XDG_CONFIG_HOME="$work/home/.config"
           XDG_DATA_HOME="$work/home/.local/share" TMP="$work/tmp")
clean_home="rm -rf home/Veltrane home/.config home/.local tmp/*"

# Calls of one run of a command under strace -c -f (the total of its table).
syscalls() {
  strace -c -f -o calls.txt "$@" >/dev/null 2>&1
  awk '$NF == "total" {print $4}' calls.txt  # % time, seconds, usecs/call, calls, [errors,] total
}

# Bytes one run of a command reads (what its read calls return, all threads).
bytes_read() {
  strace -f -qq -e trace=read,pread64,readv,preadv,preadv2 -e signal=none -o reads.txt "$@" >/dev/null 2>&1
  awk '{ if (match($0, /= [0-9]+$/)) total += substr($0, RSTART + 2) } END { printf "%d\n", total }' reads.txt
}

summary=()
for count in "${sizes[@]}"; do
  echo "== payload: $count small files and 3 large ones"
  rm -rf payload && python3 "$root/bench/payload.py" "$count" payload
  (cd payload/files && tar -cf "$work/payload.tar" . && tar -czf "$work/payload.tar.gz" .)
  "$build/tools/mksetup/mksetup" -o scale.run --script payload/setup.ins payload/files >/dev/null 2>&1
  makeself --quiet payload/files payload.makeself.run scale true >/dev/null
  hyperfine --warmup 1 --runs "$runs" --export-json "results-$count.json" \
    --prepare "$clean_home" -n 'setup --unattended' "${env_setup[*]} ./scale.run --unattended" \
    --prepare "rm -rf out && mkdir out" -n 'tar -xf' "tar -xf payload.tar -C out" \
    --prepare "rm -rf mout" -n 'makeself (unpack)' "./payload.makeself.run --quiet --noexec --target mout" \
    --prepare true -n 'setup --check' "./scale.run --check" \
    --prepare true -n 'gzip -dc' "gzip -dc payload.tar.gz" >/dev/null
  eval "$clean_home"
  install_calls=$(syscalls "${env_setup[@]}" ./scale.run --unattended)
  eval "$clean_home"
  install_read=$(bytes_read "${env_setup[@]}" ./scale.run --unattended)
  rm -rf out && mkdir out
  tar_calls=$(syscalls tar -xf payload.tar -C out)
  summary+=("$(python3 - "results-$count.json" "$count" "$install_calls" "$tar_calls" "$install_read" \
                 "$(stat -c %s scale.run)" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
count, install_calls, tar_calls = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
install_read, setup_size = int(sys.argv[5]), int(sys.argv[6])
files = count + 3
ratio = lambda a, b: results[a] / results[b]
rate = lambda name: files / results[name]
print(f"{count:>6} files: install {results['setup --unattended']:.3f} s, tar -xf {results['tar -xf']:.3f} s "
      f"({ratio('setup --unattended', 'tar -xf'):.2f}x), makeself {results['makeself (unpack)']:.3f} s "
      f"({ratio('setup --unattended', 'makeself (unpack)'):.2f}x); --check {results['setup --check']:.3f} s, "
      f"gzip -dc {results['gzip -dc']:.3f} s ({ratio('setup --check', 'gzip -dc'):.2f}x); files/s: install "
      f"{rate('setup --unattended'):.0f}, tar -xf {rate('tar -xf'):.0f}, makeself {rate('makeself (unpack)'):.0f}; "
      f"system calls per file: "
      f"install {install_calls / files:.1f}, tar -xf {tar_calls / files:.1f}; the install read "
      f"{install_read / 1e6:.1f} MB of a {setup_size / 1e6:.1f} MB setup file")
PY
)")
done
echo
echo "medians (ratios to the peer):"
printf '  %s\n' "${summary[@]}"
