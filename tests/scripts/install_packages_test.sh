#!/usr/bin/env bash
# What scripts/install-packages decides, with fake dpkg-query, id, sudo and apt-get. PATH holds
# nothing but the fakes (and env), so that no real package is ever looked up or installed.
# shellcheck disable=SC2016 # the bodies of the fakes expand when they run, not here
set -euo pipefail
unset DEBIAN_FRONTEND
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-packages"
bash=$(command -v bash)
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
ln -s "$(command -v env)" "$fakes/env"

fake() { printf '#!/bin/sh\n%s\n' "$2" > "$fakes/$1" && chmod +x "$fakes/$1"; }
# Every package is installed, for each architecture in ARCHS, but those in MISSING, which
# dpkg-query knows nothing of, as of a package that was never installed. Like dpkg-query, the
# fake gives the format once for each architecture, with no line end unless the format has one.
fake dpkg-query 'for a; do for p in $MISSING; do
  [ "$a" = "$p" ] && { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
done; done
for a; do case $a in -f=*) format=${a#-f=} ;; esac; done
for arch in $ARCHS; do
  case $format in
    *Architecture*) printf "%s installed\n" "$arch" ;;
    *) printf installed ;;
  esac
done'
fake dpkg 'case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) for arch in $FOREIGN; do echo "$arch"; done ;;
  *) echo "dpkg $*" >> "$LOG" ;;
esac'
fake id 'echo "$UID_IS"'
fake sudo 'echo "sudo $*" >> "$LOG"; [ "$SUDO_MAY" = yes ] || exit 1
[ "$*" = "-n true" ] || exec "$@"'
fake apt-get 'echo "apt-get $* (frontend ${DEBIAN_FRONTEND:-unset})" >> "$LOG"'

failures=0
# check NAME UID SUDO_MAY MISSING SET STATUS CALLS STDERR: runs the script as a user of that uid,
# whom sudo lets install or not, and wants its exit status, the fakes' calls in order and a
# standard error that matches the pattern STDERR. A run that calls nothing writes nothing.
check() {
  local status=0
  : > "$fakes/log"
  PATH=$fakes LOG=$fakes/log UID_IS=$2 SUDO_MAY=$3 MISSING=$4 ARCHS=${archs:-amd64} \
    FOREIGN=${foreign-} "$bash" "$script" "$5" \
    > "$fakes/out" 2> "$fakes/err" || status=$?
  local log out err
  log=$(cat "$fakes/log") out=$(cat "$fakes/out") err=$(cat "$fakes/err")
  # shellcheck disable=SC2053 # the wanted standard error is a pattern
  if [ "$status" != "$6" ] || [ "$log" != "$7" ] || [[ "$err" != $8 ]] ||
     { [ -z "$7" ] && [ -n "$out" ]; }; then
    printf 'FAILED: %s\n  status %s, wanted %s\n  calls:\n%s\n  wanted:\n%s\n' \
      "$1" "$status" "$6" "$log" "$7"
    printf '  stdout: %s\n  stderr: %s\n' "$out" "$err"
    failures=$((failures + 1))
  fi
}

check "nothing missing: silent" 1000 no "" test 0 "" ""
check "root installs exactly what its set lacks" 0 no "libzip-dev tmux" build 0 \
"apt-get update (frontend unset)
apt-get install -y --no-install-recommends libzip-dev (frontend noninteractive)" ""
check "a user installs through sudo" 1000 yes "libzip-dev tmux" test 0 \
"sudo -n true
sudo apt-get update
apt-get update (frontend unset)
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libzip-dev tmux
apt-get install -y --no-install-recommends libzip-dev tmux (frontend noninteractive)" ""
check "a user without sudo is told the command" 1000 no "libzip-dev tmux" test 1 \
"sudo -n true" "*"$'\n'"    sudo apt-get install libzip-dev tmux"
# Installed for several architectures, as on a machine that builds for a Raspberry Pi, or for
# all of them, a package is installed; installed for another one alone, it is missing.
archs="amd64 arm64 armhf" check "installed for this and two more architectures" 0 no "" test 0 "" ""
archs=all check "installed for every architecture" 1000 no "" build 0 "" ""
archs=arm64 check "installed for another architecture alone" 0 no "" build 0 \
"apt-get update (frontend unset)
apt-get install -y --no-install-recommends cmake ninja-build g++ libgtest-dev libzip-dev libcurl4-openssl-dev (frontend noninteractive)" ""
# The packages of another architecture: dpkg is told of it first, once, unless it knows it.
archs=amd64 check "the ARM libraries: dpkg is told of arm64 and armhf" 0 no "" ci 0 \
"dpkg --add-architecture arm64
dpkg --add-architecture armhf
apt-get update (frontend unset)
apt-get install -y --no-install-recommends libzip-dev:arm64 libcurl4-openssl-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64 libzip-dev:armhf libcurl4-openssl-dev:armhf libgtest-dev:armhf libstdc++6:armhf (frontend noninteractive)" ""
archs=amd64 foreign=armhf check "the ARM libraries where dpkg knows armhf" 1000 no "" ci 1 \
"sudo -n true" "*run:"$'\n'"    sudo dpkg --add-architecture arm64"$'\n'"    sudo apt-get update"$'\n'"    sudo apt-get install libzip-dev:arm64 *"
rm "$fakes/dpkg-query"
check "no dpkg: nothing is installed" 0 no "libzip-dev" build 0 "" "*no dpkg*"

if ((failures)); then exit 1; fi
echo "all install-packages decisions as wanted"
