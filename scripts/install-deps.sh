#!/usr/bin/env bash
# Installs the Debian packages the builds, the tests and the Wine run need, only those
# that are missing. Runs apt-get as root, or through sudo when there is one.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libbenchmark-dev libosmesa6-dev libpng-dev libgif-dev valgrind
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xserver-xephyr xdotool x11-apps faketime icoutils openbox picom
  libx11-dev libxrandr-dev libxinerama-dev libgl-dev libxfixes3 x11-utils x11-xserver-utils xcompmgr
  # The native tree links OpenGL::OpenGL, libOpenGL.so, which libgl-dev does not bring
  # (a machine that has it has it from another package, such as libglu1-mesa-dev).
  libopengl-dev
  python3 clang clang-tools-14 libclang-rt-14-dev nsis
  dpkg-dev lintian man-db xscreensaver xscreensaver-gl
  msitools wixl osslsigncode openssl
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev libegl-dev
  # The Wayland tests: a headless sway and its tools (swaylock for the idle recipe), an
  # ordinary window to cover, and weston for a compositor without layer-shell. The
  # virtual-pointer helper's protocol file comes with wlr-layer-shell's, below.
  sway swaybg swayidle swaylock grim wtype wev weston
)
# wlr-layer-shell's protocol file: Debian 12 keeps it in the Rust protocol crate's
# sources, Debian 13 in a crate of its own.
if apt-cache show librust-wayland-protocols-wlr-dev >/dev/null 2>&1; then
  packages+=(librust-wayland-protocols-wlr-dev)
else
  packages+=(librust-wayland-protocols-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager at work (an unattended upgrade) holds the lock for a while:
# wait for it, bounded, rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=300)
"${as_root[@]}" apt-get "${lock_wait[@]}" update -q
"${as_root[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
