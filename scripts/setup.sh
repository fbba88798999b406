#!/usr/bin/env bash
# Installs the Debian packages Zeb needs when they are missing, then
# configures and builds into the given directory.
#   [ZEB_TARGETS="zeb zeb-quoted"] scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libncurses-dev
          libcurl4-openssl-dev libmicrohttpd-dev tmux curl libbenchmark-dev libclang-rt-dev
          w3m chromium wrk nginx groff-base mandoc ledger hledger beancount
          mosquitto mosquitto-clients libmosquitto-dev)
# scripts/layers reads the tree's includes.
packages+=(python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
# ZEB_TARGETS names what to build (default: everything).
ninja -C "$build" ${ZEB_TARGETS:-}
