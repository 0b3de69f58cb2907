#!/usr/bin/env bash
# scripts/release.sh twice, each from a fresh build in a folder of its own: the two zips must be
# the same bytes, and hold what a Windows user expects (check_zip.py). When they differ, says
# which file inside differs.
# Usage: reproducible.sh SOURCE_DIR WORK_DIR
set -euo pipefail
root=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
for run in 1 2; do
  if ! RELEASE_BUILD_DIR="$work/build-$run" RELEASE_DIST_DIR="$work/dist-$run" \
       bash "$root/scripts/release.sh" > "$work/run-$run.log" 2>&1; then
    echo "release run $run failed:"; tail -20 "$work/run-$run.log"; exit 1
  fi
done
first=$(ls "$work"/dist-1/*.zip)
second=$(ls "$work"/dist-2/*.zip)
if cmp -s "$first" "$second"; then
  echo "two runs made the same $(basename "$first") ($(stat -c %s "$first") bytes)"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build-1/CMakeCache.txt")
  python3 "$root/tests/release/check_zip.py" "$first" "$version" || exit 1
  rm -rf "$work"
  exit 0
fi
echo "two runs made different bytes of $(basename "$first")"
for run in 1 2; do
  mkdir -p "$work/unzipped-$run"
  (cd "$work/unzipped-$run" && python3 -m zipfile -e "$work/dist-$run/$(basename "$first")" .)
done
diff -r "$work/unzipped-1" "$work/unzipped-2" || true
exit 1
