#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs and does nothing when it is
# present: the MinGW-w64 i686 cross compiler (posix thread model, for
# std::mutex and std::thread), zlib for MinGW, Wine to run the DLL's tests, and
# a static libyaml for MinGW built from Debian's source package into
# .cache/mingw32 (Debian ships no MinGW build of libyaml).
#
# The source package is fetched with a private apt state under .cache: the
# machine's own apt configuration is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/.cache
prefix=$cache/mingw32

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine wine32:i386
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "setup-win32.sh: run as root (apt-get)" >&2; exit 1; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Without recommends: Wine recommends fonts, sound and desktop integration
  # that headless tests never use.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

yaml_version=0.2.5
if [ -f "$prefix/lib/libyaml.a" ] && [ "$(cat "$prefix/.libyaml-version" 2>/dev/null)" = "$yaml_version" ]; then
  exit 0
fi

# The machine's Debian sources, turned into source entries, in an apt state of
# our own.
apt_state=$cache/apt-src
rm -rf "$apt_state"
mkdir -p "$apt_state"/{etc,lists/partial,archives/partial}
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt_state/etc/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_state/etc/$(basename "$f" .list).list"
done
shopt -u nullglob
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_state/etc"
  -o "Dir::State::Lists=$apt_state/lists"
  -o "Dir::Cache=$apt_state"
  -o "Dir::Cache::Archives=$apt_state/archives"
  -o "APT::Sandbox::User=root"
)
apt-get -qq "${apt_options[@]}" update
work=$apt_state/work
mkdir -p "$work"
(cd "$work" && apt-get -qq "${apt_options[@]}" source --download-only libyaml >/dev/null)
dsc=$(ls "$work"/libyaml_"$yaml_version"-*.dsc 2>/dev/null | head -n 1 || true)
if [ -z "$dsc" ]; then
  echo "setup-win32.sh: the Debian sources offer no libyaml $yaml_version" >&2
  exit 1
fi
# dpkg-source checks every file against the checksums in the .dsc, which apt
# checked against the signed archive index.
dpkg-source -q -x "$dsc" "$work/libyaml" >/dev/null 2>&1

# libyaml is eight C files: compile them directly, as a static library whose
# declarations carry no dllimport (YAML_DECLARE_STATIC).
src=$work/libyaml
build=$work/build
mkdir -p "$build" "$prefix/lib" "$prefix/include"
IFS=. read -r major minor patch <<<"$yaml_version"
for c in "$src"/src/*.c; do
  i686-w64-mingw32-gcc-posix -O2 -DYAML_DECLARE_STATIC \
    -DYAML_VERSION_MAJOR="$major" -DYAML_VERSION_MINOR="$minor" -DYAML_VERSION_PATCH="$patch" \
    -DYAML_VERSION_STRING="\"$yaml_version\"" \
    -I"$src/include" -c "$c" -o "$build/$(basename "$c" .c).o"
done
rm -f "$prefix/lib/libyaml.a"
i686-w64-mingw32-ar rcs "$prefix/lib/libyaml.a" "$build"/*.o
cp "$src/include/yaml.h" "$prefix/include/yaml.h"
cp "$src/License" "$prefix/libyaml-License"
echo "$yaml_version" >"$prefix/.libyaml-version"
rm -rf "$apt_state"
echo "setup-win32.sh: libyaml $yaml_version for MinGW in $prefix"
