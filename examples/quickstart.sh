#!/usr/bin/env bash
# Fresh machine: install the build dependencies, build and install corvane,
# then run a short example.
set -euo pipefail
cd "$(dirname "$0")/.."
if command -v apt-get >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    g++ cmake ninja-build libeigen3-dev libtbb-dev >/dev/null
fi
PY=${PYTHON:-python3}
"$PY" -m pip install -q --disable-pip-version-check .
"$PY" examples/quickstart.py
