#!/bin/bash
# installed_tree.sh CHECK PREFIX SOURCE_DIR BUILD_DIR WORK CXX
# What a stranger does with an installed prefix, one CHECK per test:
#   cmake-host  a CMake host with <zarq/...> includes and COMPONENTS; a host of
#               the loader component alone; an unknown or uninstalled component
#               fails with a message naming it
#   pkgconfig   the pkg-config host and weapon of examples/pkgconfig, built with
#               CXX; the host runs the weapon
#   moved       the prefix copied elsewhere, the source and build trees out of
#               reach: bin/flamer-demo runs, the pkg-config example builds and runs
#   no-paths    no installed file names the source or the build tree
#   uninstall   an install into a prefix of its own, then the uninstall script on
#               its manifest: no file of the package is left
#   deb         the Debian packages (built by `make package` into BUILD_DIR,
#               here the package build) unpacked with dpkg-deb -x: each holds
#               its part, and a host and a weapon build against them
# Exit 77 (skipped) with the reason when a needed program is missing.
set -euo pipefail
check=$1 prefix=$2 source_dir=$3 build_dir=$4 work=$5 cxx=$6
fail() { echo "installed_tree $check: $*" >&2; exit 1; }
skip() { echo "installed_tree $check: skipped: $*"; exit 77; }
rm -rf "$work" && mkdir -p "$work"

# Builds examples/pkgconfig in $1 against the prefix $2 (its .pc files in $3,
# by default $2/lib/pkgconfig) and runs its host on its weapon.
pkgconfig_example() {
  local dir=$1 at=$2 pcdir=${3:-$2/lib/pkgconfig}
  cp -r "$source_dir/examples/pkgconfig/." "$dir/"
  PKG_CONFIG_LIBDIR="$pcdir" make -s -C "$dir" CXX="$cxx" PKG_CONFIG_PATH="$pcdir" ||
    fail "the pkg-config example does not build against $at"
  "$dir/host" "$dir/wp_beam.so" || fail "the pkg-config host did not run the weapon"
  # The version script from the package leaves CreateObjClass the one export.
  local exports
  exports=$(nm -D --defined-only "$dir/wp_beam.so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
  [ "$exports" = "CreateObjClass" ] || fail "wp_beam.so exports: $exports"
}

case $check in
cmake-host)
  cmake -S "$source_dir/examples/cmake-host" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
  cmake --build "$work/build" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
  "$work/build/cmake_host" || fail "the CMake host failed"
  # A host that calls no engine function before it loads a plug-in, linked
  # with --as-needed: the plug-in still finds the engine's services.
  mkdir -p "$work/dlopen"
  cat > "$work/dlopen/main.cpp" <<'MAIN'
#include <dlfcn.h>
#include <cstdio>
int main(int, char** argv) {
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) std::fprintf(stderr, "%s\n", dlerror());
    return lib != nullptr ? 0 : 1;
}
MAIN
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(p LANGUAGES CXX)' \
         'find_package(zarq CONFIG REQUIRED COMPONENTS engine)' 'add_executable(dlopen_host main.cpp)' \
         'target_link_libraries(dlopen_host PRIVATE zarq::engine)' > "$work/dlopen/CMakeLists.txt"
  cmake -S "$work/dlopen" -B "$work/dlopen/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed > "$work/dlopen.log" 2>&1 &&
    cmake --build "$work/dlopen/build" >> "$work/dlopen.log" 2>&1 || { cat "$work/dlopen.log"; fail "the dlopen host"; }
  "$work/dlopen/build/dlopen_host" "$prefix/lib/zarq/wp_flamer.so" || fail "the engine was dropped under --as-needed"
  # A host of another engine: the loader component alone, nothing of the
  # reference engine linked. Without an engine in the process the flamer's
  # imports are unresolved, and the loader says so naming the file.
  mkdir -p "$work/loader_only"
  cat > "$work/loader_only/main.cpp" <<'MAIN'
#include <cstdio>
#include <zarq/host/zarQLoader.h>
int main(int, char** argv) {
    zarHost::Plugin plugin = zarHost::LoadPlugin(argv[1]);
    std::printf("%s\n", plugin.error.c_str());
    return plugin.library == nullptr && plugin.error.find(argv[1]) != std::string::npos ? 0 : 1;
}
MAIN
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(p LANGUAGES CXX)' \
         'find_package(zarq CONFIG REQUIRED COMPONENTS loader)' 'add_executable(loader_host main.cpp)' \
         'target_link_libraries(loader_host PRIVATE zarq::loader)' \
         'if(TARGET zarq::engine_library)' '  message(FATAL_ERROR "the loader component brought the engine")' 'endif()' \
         > "$work/loader_only/CMakeLists.txt"
  cmake -S "$work/loader_only" -B "$work/loader_only/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
        > "$work/loader_only.log" 2>&1 &&
    cmake --build "$work/loader_only/build" >> "$work/loader_only.log" 2>&1 || { cat "$work/loader_only.log"; fail "the loader-only host"; }
  readelf -d "$work/loader_only/build/loader_host" "$prefix"/lib/libzarq_loader.so.1 | grep -q 'libzarq_engine' &&
    fail "the loader-only host or the loader needs libzarq_engine"
  "$work/loader_only/build/loader_host" "$prefix/lib/zarq/wp_flamer.so" | grep -q 'undefined symbol: zarQ' ||
    fail "the loader-only host did not report the flamer's unresolved engine services"
  # A component the package does not have, and one that is not installed.
  mkdir -p "$work/unknown"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES CXX)\nfind_package(zarq CONFIG REQUIRED COMPONENTS engine %s)\n' \
         nosuch > "$work/unknown/CMakeLists.txt"
  if cmake -S "$work/unknown" -B "$work/unknown/build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/unknown.log" 2>&1; then
    fail "find_package accepted the component nosuch"
  fi
  grep -q 'zarq has no component "nosuch"' "$work/unknown.log" || { cat "$work/unknown.log"; fail "no clear message"; }
  cp -r "$prefix" "$work/partial" && rm "$work/partial/lib/cmake/zarq/zarq-engine-targets.cmake"
  sed -i 's/nosuch/framework/' "$work/unknown/CMakeLists.txt" && rm -rf "$work/unknown/build"
  if cmake -S "$work/unknown" -B "$work/unknown/build" -DCMAKE_PREFIX_PATH="$work/partial" > "$work/partial.log" 2>&1; then
    fail "find_package accepted the missing engine component"
  fi
  grep -q 'component "engine" is not installed' "$work/partial.log" || { cat "$work/partial.log"; fail "no clear message"; }
  ;;
pkgconfig)
  command -v pkg-config > /dev/null || skip "pkg-config not found"
  command -v "$cxx" > /dev/null || skip "$cxx not found"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  # Hosts get no plug-in flags; plug-ins get them and the version script.
  case " $(pkg-config --cflags zarq) " in *-fno-exceptions*) fail "zarq.pc gives hosts the plug-in flags" ;; esac
  case " $(pkg-config --cflags zarq-plugin) " in *-fno-exceptions*) ;; *) fail "zarq-plugin.pc lacks the plug-in flags" ;; esac
  for variable in plugindir datadir; do
    [ -d "$(pkg-config --variable=$variable zarq)" ] || fail "zarq.pc: $variable names no folder"
  done
  [ -f "$(pkg-config --variable=versionscript zarq-plugin)" ] || fail "zarq-plugin.pc: versionscript names no file"
  [ -f "$(pkg-config --variable=plugindir zarq)/wp_flamer.so" ] || fail "plugindir holds no wp_flamer.so"
  # Hosts of another engine take the loader alone.
  case " $(pkg-config --libs zarq-loader) " in *-lzarq_engine*) fail "zarq-loader.pc links the engine" ;; esac
  case " $(pkg-config --libs zarq-loader) " in *-lzarq_loader*) ;; *) fail "zarq-loader.pc lacks -lzarq_loader" ;; esac
  case " $(pkg-config --libs zarq) " in *-lzarq_loader*) ;; *) fail "zarq.pc lacks the loader" ;; esac
  pkgconfig_example "$work" "$prefix"
  ;;
moved)
  command -v pkg-config > /dev/null || skip "pkg-config not found"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cp -a "$prefix" "$tmp/moved prefix"
  mkdir "$tmp/example" "$tmp/run"
  cp -r "$source_dir/examples/pkgconfig/." "$tmp/example/"
  cat > "$tmp/run.sh" <<RUN
set -e
cd "$tmp/run"
"$tmp/moved prefix/bin/flamer-demo" --frames 20 --quiet --out "$tmp/run/out"
[ -s "$tmp/run/out/report.txt" ]
at="$tmp/moved prefix/lib/pkgconfig"
PKG_CONFIG_LIBDIR="\$at" make -s -C "$tmp/example" CXX="$cxx" PKG_CONFIG_PATH="\$at"
"$tmp/example/host" "$tmp/example/wp_beam.so"
RUN
  # The trees out of reach: a private mount namespace lays an empty folder over them.
  hide="mount -t tmpfs none '$source_dir'"
  case $build_dir in "$source_dir"/*) ;; *) hide="$hide && mount -t tmpfs none '$build_dir'" ;; esac
  if unshare --user --map-root-user --mount true 2> /dev/null; then
    unshare --user --map-root-user --mount bash -c "$hide && [ ! -e '$source_dir/CMakeLists.txt' ] && bash '$tmp/run.sh'" ||
      fail "the moved prefix failed with the source and build trees out of reach"
  else
    echo "installed_tree moved: no user namespaces here; the trees stay visible"
    env -i PATH=/usr/bin:/bin HOME="$tmp" bash "$tmp/run.sh" || fail "the moved prefix failed"
  fi
  ;;
no-paths)
  found=$(grep -rlF -e "$source_dir" -e "$build_dir" "$prefix" || true)
  [ -z "$found" ] || fail "installed files name the source or build tree: $found"
  # Nor is anything private installed: the framework's own headers, the flamer's.
  for private in internal zarVec3.h wpFlamerParams.h wpFlamer.h flamer_internal.h flamer_records.h; do
    [ -z "$(find "$prefix/include" -name "$private")" ] || fail "a private header was installed: $private"
  done
  ;;
uninstall)
  manifest=$build_dir/install_manifest.txt
  [ -f "$manifest" ] && cp "$manifest" "$work/manifest.kept"
  cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null || fail "install into $work/prefix"
  mkdir -p "$work/prefix/share/man/man1" && touch "$work/prefix/share/man/man1/other.1" # not the package's
  cmake -DMANIFEST="$manifest" -P "$source_dir/cmake/zarqUninstall.cmake" > /dev/null || fail "the uninstall script"
  [ -f "$work/manifest.kept" ] && mv "$work/manifest.kept" "$manifest"
  left=$(cd "$work/prefix" && find . -type f -o -type l -o -type d -name '*zarq*')
  [ "$left" = "./share/man/man1/other.1" ] || fail "left after uninstall: $left"
  ;;
deb)
  command -v dpkg-deb > /dev/null || skip "dpkg-deb not found"
  command -v pkg-config > /dev/null || skip "pkg-config not found"
  shopt -s nullglob
  debs=("$build_dir"/*.deb)
  [ ${#debs[@]} -gt 0 ] || skip "no packages in $build_dir (make package builds them)"
  multiarch=$("$cxx" -print-multiarch 2> /dev/null || true)
  [ -n "$multiarch" ] || skip "$cxx does not name its multiarch folder"
  version=$(dpkg-deb -f "${debs[0]}" Version)
  # Each package holds its part, and its own copyright and changelog.
  expect() { # package, then the files it must hold
    local package=$1 deb
    shift
    deb="$build_dir/${package}_${version}_$(dpkg-deb -f "${debs[0]}" Architecture).deb"
    [ -f "$deb" ] || deb="$build_dir/${package}_${version}_all.deb"
    [ -f "$deb" ] || fail "no package $package $version in $build_dir"
    mkdir -p "$work/$package" && dpkg-deb -x "$deb" "$work/$package" && dpkg-deb -x "$deb" "$work/root"
    for needed in "$@" usr/share/doc/$package/copyright usr/share/doc/$package/changelog.Debian.gz; do
      [ -e "$work/$package/$needed" ] || [ -L "$work/$package/$needed" ] || fail "$package has no /$needed"
    done
  }
  lib=usr/lib/$multiarch
  expect libzarq-engine1 $lib/libzarq_engine.so.1
  expect libzarq-dev usr/include/zarq/zarQHost.h usr/include/zarq/host/zarEngineHost.h $lib/pkgconfig/zarq.pc \
         $lib/libzarq_engine.so $lib/cmake/zarq/zarqConfig.cmake usr/share/zarq/cmake/zarqParamDescribe.cpp
  expect zarq-tools usr/bin/flamer-demo $lib/zarq/wp_flamer.so usr/share/zarq/flamer.txt \
         usr/share/man/man1/flamer-demo.1.gz
  expect zarq-doc usr/share/doc/zarq/LICENSE usr/share/doc/zarq/examples/pkgconfig/Makefile
  # A header user does not pull in the tools' libraries.
  depends=$(dpkg-deb -f "$build_dir/libzarq-dev_${version}_$(dpkg-deb -f "${debs[0]}" Architecture).deb" Depends)
  case "$depends" in *libav*|*httplib*) fail "libzarq-dev depends on the tools' libraries: $depends" ;; esac
  dpkg-deb -f "$build_dir/zarq-tools_${version}_$(dpkg-deb -f "${debs[0]}" Architecture).deb" Depends |
    grep -q libzarq-engine1 || fail "zarq-tools does not depend on libzarq-engine1"
  # Programs are stripped (their debug information is in the -dbgsym packages).
  file -L "$work/root/usr/bin/flamer-demo" | grep -q ', stripped' || fail "flamer-demo is not stripped"
  found=$(grep -rlF -e "$source_dir" -e "$build_dir" "$work/root" || true)
  [ -z "$found" ] || fail "packaged files name the source or build tree: $found"
  # The .pc files name /usr as it is, so pkg-config filters its own folders.
  grep -qx 'prefix=/usr' "$work/root/$lib/pkgconfig/zarq.pc" || fail "zarq.pc does not say prefix=/usr"
  mkdir "$work/example"
  PKG_CONFIG_SYSROOT_DIR="$work/root" pkgconfig_example "$work/example" "$work/root/usr" "$work/root/$lib/pkgconfig"
  ;;
*)
  fail "unknown check"
  ;;
esac
echo "installed_tree $check: passed"
