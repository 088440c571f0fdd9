#!/usr/bin/env bash
# digest.sh: the check of a setup file's digest trailer on a 100 MB payload,
# side by side in one run (hyperfine) with peer tools reading the same file:
#   setup --info         the setup's start-up check (digest of the whole file) and its script
#   sha256sum            coreutils' SHA-256 of the same file
#   openssl dgst         libcrypto's SHA-256 of the same file (when the openssl program is there)
#   cat > /dev/null      reading the file alone
# The goal: the digest of a 100 MB payload under 0.15 s.
#
#   bench/digest.sh [MEGABYTES] [RUNS]     defaults: 100 MB, 10 runs each
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
megabytes=${1:-100}
runs=${2:-10}
build=$root/build/release

for tool in hyperfine sha256sum python3; do
  command -v "$tool" >/dev/null || { echo "digest.sh: $tool is missing" >&2; exit 2; }
done
./dev build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
# Random bytes do not compress: the payload is as large as the file.
python3 -c "import os, sys; sys.stdout.buffer.write(os.urandom($megabytes << 20))" >"$work/files/payload.bin"
printf 'Digest\n1.0\nCOMPONENT;1;7;%s;All;all\nDIRECTORY;<INSTALLDEST>\nFILE;0;payload.bin;<INSTALLDEST>\\payload.bin;%s\n---\n' \
  "$((megabytes << 20))" "$((megabytes << 20))" >"$work/setup.ins"
"$build/tools/mksetup/mksetup" -o "$work/digest.run" --script "$work/setup.ins" "$work/files" >/dev/null
ls -l "$work/digest.run" | awk '{printf "== setup file: %d bytes\n", $5}'

peers=(-n 'sha256sum' "sha256sum $work/digest.run")
command -v openssl >/dev/null && peers+=(-n 'openssl dgst -sha256' "openssl dgst -sha256 $work/digest.run")
hyperfine --warmup 2 --runs "$runs" --export-json "$work/results.json" \
  -n 'setup --info' "$work/digest.run --info" "${peers[@]}" \
  -n 'cat > /dev/null' "cat $work/digest.run"

python3 - "$work/results.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print("\nmedians:")
for name, median in results.items():
    print(f"  {name:22} {median:8.3f} s")
print(f"\n  setup --info under 0.15 s: {'yes' if results['setup --info'] < 0.15 else 'no'}")
PY
