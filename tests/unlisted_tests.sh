#!/bin/sh
# unlisted_tests.sh SOURCE_DIR LISTED: fails, naming them, when test sources
# (*_test.cpp below SOURCE_DIR/tests) are missing from the file LISTED, the
# list of sources that tests/CMakeLists.txt builds and runs.
set -eu
cd "$1"
found=$(find tests -name '*_test.cpp' | sort)
listed=$(sort "$2")
unlisted=$(printf '%s\n' "$found" | grep -vxF -e "$listed" || true)
if [ -n "$unlisted" ]; then
  echo "test sources not listed in tests/CMakeLists.txt (never built or run):"
  printf '  %s\n' $unlisted
  exit 1
fi
echo "all $(printf '%s\n' "$found" | wc -l) test sources are listed"
