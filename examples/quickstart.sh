#!/usr/bin/env bash
# Fresh Debian/Ubuntu machine: install the build tools, build corvane into this
# checkout's virtual environment (.venv, build tree build/release) and run the
# examples: quickstart.py (the closed-form formulas) and fall.py (a fall in the
# 3-D world, plotted with matplotlib, which goes into .venv too). A second run
# reuses everything and takes seconds.
#
#   PYTHON=python3.12        interpreter for a new .venv (default python3, 3.11 or newer)
#   CMAKE_ARGS="-D..."       extra CMake settings (.ci/run adds the C++ tests this way)
#   EXTRA_APT_PACKAGES="..." more Debian packages to install with the build tools
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=.venv
BUILD=build/release
LOG=build/quickstart.log
say() { printf 'quickstart: %s\n' "$*"; }

SUDO=""
if [ "$(id -u)" != 0 ] && command -v sudo >/dev/null 2>&1; then SUDO=sudo; fi

# apt-get, waiting while another apt-get or dpkg holds its lock: dpkg's lock
# through apt's own timeout, the package lists' lock (which apt-get update does
# not wait for) by trying again.
apt_get() {
  local out try
  for try in $(seq 60); do
    if out=$($SUDO apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then return 0; fi
    case $out in
      *"Could not get lock"*) say "another apt-get is running; waiting"; sleep 10 ;;
      *) printf '%s\n' "$out" >&2; return 1 ;;
    esac
  done
  printf '%s\n' "$out" >&2
  return 1
}

# A working .venv is reused whatever Python made it; otherwise PYTHON makes one.
if "$VENV/bin/python" -c 'import pip' >/dev/null 2>&1; then
  PY=$VENV/bin/python
  NEW_VENV=""
else
  PY=${PYTHON:-python3}
  NEW_VENV=1
fi

# Building the extension needs the interpreter's headers, and a new venv needs
# ensurepip: Debian ships both apart from python3 itself.
py_ready() {
  "$PY" -c 'import ensurepip, os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
    >/dev/null 2>&1
}
# shellcheck disable=SC2206  # EXTRA_APT_PACKAGES is a space-separated list
packages=(g++ cmake ninja-build libeigen3-dev libtbb-dev ${EXTRA_APT_PACKAGES:-})
if ! command -v "$PY" >/dev/null 2>&1; then
  packages+=(python3 python3-venv python3-dev)
elif ! py_ready; then
  v=$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  packages+=("python$v-venv" "python$v-dev")
fi
if command -v apt-get >/dev/null 2>&1; then
  missing=()
  for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" = "ii " ] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]} (apt-get)"
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

if ! "$PY" -c 'import sys; sys.exit(sys.version_info < (3, 11))'; then
  say "corvane needs Python 3.11 or newer; $PY is $("$PY" --version 2>&1). Set PYTHON." >&2
  exit 1
fi
if [ -n "$NEW_VENV" ]; then
  say "creating $VENV with $("$PY" --version 2>&1)"
  "$PY" -m venv --clear "$VENV"
  echo '*' >"$VENV/.gitignore"
  PY=$VENV/bin/python
fi

# The build backend, and CMake or Ninja from PyPI where the machine lacks them
# (CMake 3.25 or newer).
tools=(scikit-build-core)
cmake_version=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version //p')
if [ -z "$cmake_version" ] || [ "$(printf '3.25\n%s\n' "$cmake_version" | sort -V | head -n 1)" != 3.25 ]; then
  tools+=("cmake>=3.25")
fi
command -v ninja >/dev/null 2>&1 || tools+=(ninja)
"$PY" -m pip install -q --disable-pip-version-check "${tools[@]}"

# The build's output goes to the log; while it runs, a line every 30 s says how
# long it has taken and how far Ninja is (its [done/total] lines, which pip
# passes on with -v). The watcher runs beside pip rather than pip in the
# background, so that Ctrl-C reaches pip and its compilers (the script then
# ends without the log's tail: nothing failed); the watcher stops with the
# script.
since() { local s=$((SECONDS - $1)); printf '%d min %d s' $((s / 60)) $((s % 60)); }
progress() {  # script-pid start-seconds
  local next=30 step phase
  while kill -0 "$1" 2>/dev/null; do
    sleep 1
    [ $((SECONDS - $2)) -ge $next ] || continue
    next=$((next + 30))
    step=$(grep -oE '\[[0-9]+/[0-9]+\]' "$LOG" 2>/dev/null | tail -n 1 | tr -d '[]' || true)
    if [ -n "$step" ]; then
      phase="compiled $step steps"
    elif grep -q 'Building project' "$LOG" 2>/dev/null; then
      phase="compiling"
    else
      phase="configuring"
    fi
    say "building: $(since "$2"), $phase"
  done
}

mkdir -p build
say "building corvane into $VENV (build tree $BUILD; on 2 cores the first build takes 3-4 minutes, 7 when they are busy, more with the C++ tests)"
: >"$LOG"
started=$SECONDS
progress $$ "$started" &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true' EXIT
trap 'say "build interrupted after $(since "$started"); its log is $LOG" >&2; exit 130' INT
if ! "$PY" -m pip install -v --disable-pip-version-check --no-build-isolation \
    --config-settings=build-dir="$BUILD" . >"$LOG" 2>&1; then
  kill "$watcher" 2>/dev/null || true
  tail -n 80 "$LOG"
  say "build failed after $(since "$started"); the whole log is $LOG" >&2
  exit 1
fi
kill "$watcher" 2>/dev/null || true
trap - EXIT INT
say "built in $(since "$started")"

say "running examples/quickstart.py"
"$PY" examples/quickstart.py

"$PY" -c 'import matplotlib' >/dev/null 2>&1 ||
  "$PY" -m pip install -q --disable-pip-version-check matplotlib
say "running examples/fall.py"
"$PY" examples/fall.py build/examples
