#!/usr/bin/env bash
# copybench.sh --- times volget copying one 33000-block file against cp of the same bytes
#
# Usage: bash bench/copybench.sh <build-dir>
# Builds a volume with the project's volume builder, then copies the file out of
# it with volget and copies a host file of the same bytes with cp, side by side
# in each round on the same disk, and prints the medians and their ratio.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bash bench/copybench.sh <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
volget=$build/volget
rounds=${ROUNDS:-15}
if [ ! -x "$volget" ]; then
  echo "copybench: no volget in $build (build the project first)" >&2
  exit 2
fi

work=$(mktemp -d "$build/copybench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/mkbench.cpp" <<'CPP'
// mkbench.cpp --- a volume holding one 33000-block file, and the same bytes as a host file
#include <cstdio>
#include <string>

#include "tests/support/volbuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const unsigned blocks = 33000;
    std::string data(static_cast<std::size_t>(blocks) * vb::BLOCK, '\0');
    unsigned long long x = 0x9e3779b97f4a7c15ull;
    for (auto& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    vb::volume v = vb::onesegment({vb::file("BIG.DAT", data)}, blocks + 20);
    return vb::save(argv[1], v.image()) && vb::save(argv[2], data) ? 0 : 1;
}
CPP
"${CXX:-c++}" -std=c++17 -O2 -I"$root" "$work/mkbench.cpp" "$root/tests/support/volbuilder.cpp" \
  -o "$work/mkbench"
"$work/mkbench" "$work/bench.dsk" "$work/plain.dat"
mkdir "$work/byvolget" "$work/bycp"

now() { date +%s%N; }
volget_times=()
cp_times=()
for ((i = 0; i < rounds; i++)); do
  rm -f "$work/byvolget/BIG.DAT" "$work/bycp/BIG.DAT"
  # Alternate which goes first, so neither always meets the other's writeback.
  if ((i % 2 == 0)); then order="volget cp"; else order="cp volget"; fi
  for tool in $order; do
    t0=$(now)
    if [ "$tool" = volget ]; then
      VOL_D="$work/bench.dsk" "$volget" BIG.DAT "$work/byvolget" >/dev/null
    else
      cp "$work/plain.dat" "$work/bycp/BIG.DAT"
    fi
    t1=$(now)
    if [ "$tool" = volget ]; then volget_times+=($((t1 - t0))); else cp_times+=($((t1 - t0))); fi
  done
done
cmp "$work/byvolget/BIG.DAT" "$work/plain.dat"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mv=$(median "${volget_times[@]}")
mc=$(median "${cp_times[@]}")
awk -v v="$mv" -v c="$mc" -v n="$rounds" 'BEGIN {
  printf "33000-block file (16896000 bytes), median of %d rounds\n", n
  printf "volget: %.2f ms\ncp:     %.2f ms\n", v / 1e6, c / 1e6
  printf "ratio volget/cp: %.2f\n", v / c
}'
