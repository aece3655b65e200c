#!/usr/bin/env bash
# Builds Norvelith and makes its Debian package in the build folder
# (norvelith_VERSION_ARCH.deb), then checks it: the programs, run-time files
# and desktop entry are inside, it depends on run-time libraries only (no
# development packages), and nv_tool runs from the unpacked package.
# Install it with: apt-get install ./build/norvelith_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${NV_BUILD_DIR:-build}"
bash scripts/build.sh
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build_dir"/norvelith_*.deb | head -n 1)
echo "package: $deb ($(du -h "$deb" | cut -f1))"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
if echo "$depends" | tr ',' '\n' | grep -q -- '-dev\b'; then
  echo "package.sh: the package depends on a development package" >&2
  exit 1
fi
contents=$(dpkg-deb -c "$deb")
for part in ./usr/bin/norvelith ./usr/bin/nv_tool ./usr/lib/norvelith/norvelith ./usr/lib/norvelith/nv_tool_images \
            ./usr/lib/norvelith/norvelith_help.zip ./usr/lib/norvelith/shaders/ ./usr/lib/norvelith/volumes/ \
            ./usr/share/applications/norvelith.desktop ./usr/share/icons/hicolor/scalable/apps/norvelith.svg \
            ./usr/share/doc/norvelith/copyright; do
  if ! echo "$contents" | grep -q " $part\$\| $part -> "; then
    echo "package.sh: $part is missing from the package" >&2
    exit 1
  fi
done
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/nv_tool" 2>&1 | head -n 1 || true
echo "package.sh: $deb checked"
