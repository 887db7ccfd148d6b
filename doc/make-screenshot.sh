#!/bin/sh
# Makes doc/screenshot.svg again from a real run: SHOW (doc/screenshot/show.asm,
# a full-screen program of our own written with ADM-3A codes) in marlin with
# CPM_TERMINAL=ADM3A at a pseudo-terminal of 24 x 80, the screen as libvterm
# shows it rendered cell by cell (doc/screenshot/screenshot.cpp).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target marlin-screenshot
./build/marlin-screenshot doc/screenshot.svg
echo "doc/screenshot.svg written"
