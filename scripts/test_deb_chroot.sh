#!/usr/bin/env bash
# Installs the Debian package into a minimal Debian 12 (bookworm) system in a
# chroot under build/chroot/, made once with debootstrap and reused, and checks
# the installed programs: dsv's version, dsv on a file, the man page, the
# licence (the copyright file holds the terms of the project's LICENSE, the
# AppStream metadata names it), and that deviceSieve keeps running on Qt's
# offscreen platform (a missing library or plugin ends it at once). Then it purges the package and checks that none of
# its paths is left, and removes the dependencies again, so that every run
# starts from the same minimal system (the downloaded packages stay in the
# chroot's cache). The host system is not changed; the chroot's mounts live in a
# mount namespace of their own. Needs root; skipped otherwise.
# Usage: bash scripts/test_deb_chroot.sh DEB
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/.."

if ((EUID != 0)); then
  echo "test_deb_chroot: skipped: debootstrap and chroot need root"
  exit 0
fi
source scripts/ensure_packages.sh
ensure_packages debootstrap util-linux

root="$PWD/build/chroot/bookworm"
if [[ ! -f $root/etc/devicesieve-test-chroot ]]; then
  rm -rf "$root" "$root.partial"
  mkdir -p "$(dirname "$root")"
  debootstrap --variant=minbase --include=man-db bookworm "$root.partial" \
    "${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
  # Nothing installed into the chroot starts a service.
  printf '#!/bin/sh\nexit 101\n' >"$root.partial/usr/sbin/policy-rc.d"
  chmod 755 "$root.partial/usr/sbin/policy-rc.d"
  touch "$root.partial/etc/devicesieve-test-chroot"
  mv "$root.partial" "$root"
fi
cp "$deb" "$root/tmp/devicesieve.deb"
cp LICENSE "$root/tmp/LICENSE"

cat >"$root/tmp/test_installed.sh" <<'IN_CHROOT'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What an interrupted run left goes first.
if dpkg-query -W devicesieve >/dev/null 2>&1; then
  apt-get purge -y -qq devicesieve >/dev/null
  apt-get autoremove --purge -y -qq >/dev/null
fi

# The package's paths, and those of them that the system had before.
dpkg-deb -c /tmp/devicesieve.deb | awk '{ print substr($6, 2) }' | sed 's|/$||; /^$/d' >/tmp/paths
while read -r path; do [[ -e $path ]] && echo "$path"; done </tmp/paths >/tmp/existing

apt-get update -qq
apt-get install -y -qq --no-install-recommends /tmp/devicesieve.deb >/dev/null

version=$(dsv --version)
[[ $version == "dsv 1.0.0.1" ]] || fail "dsv --version printed '$version'"
record=ab12_CD34_0640_0480_01_00_02_00
echo "$record" | dsv save /tmp/test.dsv
listed=$(dsv list /tmp/test.dsv)
[[ $listed == "$record" ]] || fail "dsv list printed '$listed'"
for page in dsv deviceSieve; do
  man -w "$page" >/dev/null || fail "man -w $page found no page"
done

# The copyright file: the project's files under the Expat (MIT) licence, whose
# stand-alone paragraph holds the terms of LICENSE word for word.
copyright=/usr/share/doc/devicesieve/copyright
awk -v RS= '/^Files: \*\n/' "$copyright" | grep -qx 'License: Expat' ||
  fail "$copyright does not put the files under License: Expat"
awk -v RS= '/^Files: \*\n/' "$copyright" | grep -qx 'Copyright: 2026 deviceSieve developers' ||
  fail "$copyright names no copyright of the deviceSieve developers"
terms=$(awk -v RS= -v ORS='\n\n' '/^License: Expat\n/' "$copyright" | sed '1d; s/^ //; s/^\.$//')
expected=$(sed -n '/^Permission is hereby granted/,$p' /tmp/LICENSE)
[[ $terms == "$expected" ]] || fail "the Expat paragraph of $copyright is not the terms of LICENSE"
grep -qF '<project_license>MIT</project_license>' /usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream metadata names no project_license MIT"

export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen deviceSieve &
program=$!
sleep 3
if kill -0 "$program" 2>/dev/null; then
  kill -TERM "$program"
  wait "$program" || true
else
  wait "$program" && status=0 || status=$?
  fail "deviceSieve ended within 3 s (status $status)"
fi

apt-get purge -y -qq devicesieve >/dev/null
while read -r path; do
  grep -qxF -- "$path" /tmp/existing && continue
  [[ -e $path || -L $path ]] && fail "the purge left $path"
done </tmp/paths
apt-get autoremove --purge -y -qq >/dev/null
rm -rf /tmp/devicesieve.deb /tmp/LICENSE /tmp/test.dsv /tmp/paths /tmp/existing "$XDG_RUNTIME_DIR"

((failures == 0)) && echo "Debian package in a bookworm chroot: all checks passed"
exit $((failures > 0))
IN_CHROOT

# apt wants a terminal for its log: a devpts instance of the chroot's own.
unshare --mount --propagation private -- sh -c '
  mount -t proc proc "$1/proc" &&
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$1/dev/pts" &&
    chroot "$1" /bin/bash /tmp/test_installed.sh' sh "$root"
