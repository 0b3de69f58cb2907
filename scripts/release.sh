#!/usr/bin/env bash
# Makes dist/pellarune-<version>-windows-x64.zip from a clean Windows build of this tree: the
# saver, its installer, README.txt, LICENSE and SHA256SUMS. The same sources give the same bytes:
# every time in the bundle is SOURCE_DATE_EPOCH (by default the last commit's time).
# RELEASE_BUILD_DIR and RELEASE_DIST_DIR move the build (build/release) and the zip (dist/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

# A build folder of its own, made afresh, so nothing of an earlier build gets into a release.
build=${RELEASE_BUILD_DIR:-build/release}
dist=${RELEASE_DIST_DIR:-dist}
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target pellarune installer
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

# The version block of the .scr must carry the same version as the file names.
version_block=$(wrestool -x --raw -t 16 "$build/pellarune.scr" | tr -d '\0')
case "$version_block" in
  *"$version.0"*) ;;
  *) echo "pellarune.scr's version block does not say $version.0" >&2; exit 1 ;;
esac

stage="$build/bundle"
mkdir -p "$stage" "$dist"
cp "$build/pellarune.scr" "$build/pellarune-$version-setup.exe" "$stage/"
cp LICENSE "$stage/LICENSE"
# Windows users read text files with CR LF line ends.
sed 's/$/\r/' docs/README-windows.txt | sed "s/@VERSION@/$version/g" > "$stage/README.txt"
(cd "$stage" && LC_ALL=C ls | grep -v '^SHA256SUMS$' | xargs sha256sum > SHA256SUMS)

zip="$dist/pellarune-$version-windows-x64.zip"
python3 scripts/reproducible_zip.py "$zip" "$stage"
echo "$zip: $(stat -c %s "$zip") bytes, sha256 $(sha256sum "$zip" | cut -d' ' -f1)"
