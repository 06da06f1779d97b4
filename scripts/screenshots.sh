#!/usr/bin/env bash
# Takes the README's pictures anew from the current build: the program as a
# user starts it, on an X server of its own, grabbed as that server holds it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default --target corvexa corvexa_grabscreen
exec /usr/bin/python3 tests/support/xvfb_run.py --timeout 120 -- \
  /usr/bin/python3 scripts/screenshots.py build/default docs
