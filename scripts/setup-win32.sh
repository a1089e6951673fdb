#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs and does nothing when it is
# present: the MinGW-w64 i686 cross compiler (posix thread model, for
# std::mutex and std::thread), zlib for MinGW, Wine to run the DLL's tests, and
# two static libraries for MinGW built from Debian's source packages into
# .cache/mingw32 (Debian ships no MinGW build of either): libyaml for the
# plug-in and GNU libmicrohttpd for `qor-host.exe serve`.
#
# The source packages are fetched with a private apt state under .cache: the
# machine's own apt configuration is never changed. .cache is shared by every
# work tree on the machine, so each library is built in a temporary folder,
# under a lock, and moved into place file by file (a rename each), its version
# stamp last: a build that reads .cache/mingw32 meanwhile sees the old files or
# the new ones, and a library whose stamp is current is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/.cache
prefix=$cache/mingw32
host_triple=i686-w64-mingw32
cc=$host_triple-gcc-posix

yaml_version=0.2.5
microhttpd_version=0.9.75

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine wine32:i386
  # dpkg-source unpacks the libraries' source packages; make runs
  # libmicrohttpd's configured build.
  dpkg-dev make
)

install_packages() {
  local missing=() p status
  for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then echo "setup-win32.sh: run as root (apt-get)" >&2; exit 1; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Without recommends: Wine recommends fonts, sound and desktop integration
  # that headless tests never use.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# True when LIBRARY's archive and its stamp with VERSION are in the prefix.
current() {
  [ -f "$prefix/lib/$1.a" ] && [ "$(cat "$prefix/.$1-version" 2>/dev/null)" = "$2" ]
}

# The temporary folder of this run (on the same file system as the prefix, so
# that installing is a rename), removed on exit.
work=""
cleanup() { [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT

# The machine's Debian sources, turned into source entries, in an apt state of
# our own; set up on first use and shared by the libraries built in this run.
apt_options=()
prepare_apt_state() {
  [ "${#apt_options[@]}" -eq 0 ] || return 0
  local state=$work/apt f
  mkdir -p "$state"/{etc,lists/partial,archives/partial}
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$state/etc/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$state/etc/$(basename "$f" .list).list"
  done
  shopt -u nullglob
  apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$state/etc"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::Cache=$state"
    -o "Dir::Cache::Archives=$state/archives"
    -o "APT::Sandbox::User=root"
  )
  apt-get -qq "${apt_options[@]}" update
}

# Fetches Debian's source package PACKAGE at upstream VERSION and unpacks it
# into the folder DEST.
unpack_source() {
  local package=$1 version=$2 dest=$3 dsc
  prepare_apt_state
  mkdir -p "$work/src-$package"
  (cd "$work/src-$package" && apt-get -qq "${apt_options[@]}" source --download-only "$package" >/dev/null)
  dsc=$(ls "$work/src-$package/${package}_$version"-*.dsc 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ]; then
    echo "setup-win32.sh: the Debian sources offer no $package $version" >&2
    exit 1
  fi
  # dpkg-source checks every file against the checksums in the .dsc, which apt
  # checked against the signed archive index.
  dpkg-source -q -x "$dsc" "$dest" >/dev/null 2>&1
}

# Moves the files of the folder STAGE into the prefix (same relative paths),
# then writes LIBRARY's stamp with VERSION.
install_staged() {
  local stage=$1 library=$2 version=$3 file
  (cd "$stage" && find . -type f) | while read -r file; do
    mkdir -p "$prefix/$(dirname "$file")"
    mv -f "$stage/$file" "$prefix/$file"
  done
  echo "$version" >"$stage/.stamp"
  mv -f "$stage/.stamp" "$prefix/.$library-version"
  echo "setup-win32.sh: $library $version for MinGW in $prefix"
}

build_libyaml() {
  local src=$work/libyaml objects=$work/libyaml-objects stage=$work/libyaml-stage c major minor patch
  unpack_source libyaml "$yaml_version" "$src"
  # libyaml is eight C files: compile them directly, as a static library whose
  # declarations carry no dllimport (YAML_DECLARE_STATIC).
  mkdir -p "$objects" "$stage/lib" "$stage/include"
  IFS=. read -r major minor patch <<<"$yaml_version"
  for c in "$src"/src/*.c; do
    "$cc" -O2 -DYAML_DECLARE_STATIC \
      -DYAML_VERSION_MAJOR="$major" -DYAML_VERSION_MINOR="$minor" -DYAML_VERSION_PATCH="$patch" \
      -DYAML_VERSION_STRING="\"$yaml_version\"" \
      -I"$src/include" -c "$c" -o "$objects/$(basename "$c" .c).o"
  done
  "$host_triple-ar" rcs "$stage/lib/libyaml.a" "$objects"/*.o
  cp "$src/include/yaml.h" "$stage/include/yaml.h"
  cp "$src/License" "$stage/libyaml-License"
  install_staged "$stage" libyaml "$yaml_version"
}

build_libmicrohttpd() {
  local src=$work/libmicrohttpd stage=$work/libmicrohttpd-stage
  unpack_source libmicrohttpd "$microhttpd_version" "$src"
  # The library only, with what the host uses: plain HTTP (no TLS, so no
  # GnuTLS), Windows threads (what configure picks for MinGW) and sockets; no
  # authentication, upgrade or POST form parsing, translations, documentation,
  # examples, or tests (which would need curl).
  (
    cd "$src"
    # No pkg-config: it would offer the build machine's libraries.
    ./configure -q --host="$host_triple" CC="$cc" CFLAGS="-O2" PKG_CONFIG=false \
      --prefix=/ --enable-static --disable-shared \
      --disable-https --without-gnutls \
      --disable-dauth --disable-httpupgrade --disable-postprocessor --disable-nls \
      --disable-curl --disable-doc --disable-examples \
      >"$work/libmicrohttpd-configure.log" 2>&1 \
      || { cat "$work/libmicrohttpd-configure.log" >&2; exit 1; }
    grep -q '^#define MHD_USE_W32_THREADS 1' MHD_config.h || { echo "setup-win32.sh: libmicrohttpd without W32 threads" >&2; exit 1; }
    make -s -C src/microhttpd -j2 >"$work/libmicrohttpd-build.log" 2>&1 \
      || { cat "$work/libmicrohttpd-build.log" >&2; exit 1; }
  )
  mkdir -p "$stage/lib" "$stage/include"
  cp "$src/src/microhttpd/.libs/libmicrohttpd.a" "$stage/lib/libmicrohttpd.a"
  cp "$src/src/include/microhttpd.h" "$stage/include/microhttpd.h"
  cp "$src/COPYING" "$stage/libmicrohttpd-COPYING"
  install_staged "$stage" libmicrohttpd "$microhttpd_version"
}

install_packages
if current libyaml "$yaml_version" && current libmicrohttpd "$microhttpd_version"; then
  exit 0
fi

mkdir -p "$prefix"
# One build at a time on the machine; a run that waited for the lock finds
# what the other built.
exec 9>"$prefix.lock"
flock 9
work=$(mktemp -d "$cache/mingw32-build.XXXXXX")
current libyaml "$yaml_version" || build_libyaml
current libmicrohttpd "$microhttpd_version" || build_libmicrohttpd
