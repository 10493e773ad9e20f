#!/usr/bin/env bash
# The library defines, as global symbols, the functions of its public header
# and nothing else of its own outside the tundra namespace, so it cannot
# clash with a host's names. A shared library exports the public functions
# only.
# usage: symbols_test.sh PLAYER_H LIBRARY...
set -euo pipefail
header=$1; shift
fail() { echo "FAIL: $*" >&2; exit 1; }

public=$(sed -n -E 's/^TUNDRA_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' "$header" | sort -u)
[ "$(wc -l <<<"$public")" -ge 20 ] || fail "found only $(wc -l <<<"$public") public functions in $header"
# The listening controls, named here so that a declaration the pattern above
# misses cannot drop them from the check unnoticed.
for name in tundraSeekFrame tundraSetRepeat tundraSetChannelMute tundraGetChannelMute tundraGetChannelLevels \
            tundraSetStereoSeparation tundraSetInterpolation tundraGetInterpolation tundraInterpolationName tundraGetTempo tundraGetSampleInfo tundraGetPatternCell tundraGetOrderPattern; do
  grep -qx "$name" <<<"$public" || fail "$name is not among the public functions of $header"
done

for library in "$@"; do
  case $library in
    # The linker's own markers of the sections' ends are in every shared library.
    *.so*) defined=$(nm -D --defined-only "$library" | awk 'NF == 3 { print $3 }' |
                     grep -v -x -E '__bss_start|_edata|_end|_init|_fini' | sort -u)
           others=$(comm -13 <(echo "$public") <(echo "$defined"))
           [ -z "$others" ] || fail "$library exports more than its interface: $(echo $others)"
           ;;
    *)     defined=$(nm -g --defined-only "$library" | awk 'NF == 3 { print $3 }' | sort -u)
           # C++ names inside the tundra namespace (functions, tables, local
           # statics and their guards) cannot meet a host's.
           others=$(grep -v -E '^(_ZN|_ZNK|_ZZN|_ZGVZN|_ZT[VIS]N)6tundra' <<<"$defined" |
                    grep -v -x 'DW.ref.__gxx_personality_v0' |
                    comm -13 <(echo "$public") - || true)
           [ -z "$others" ] || fail "$library defines names outside its interface: $(echo $others)"
           ;;
  esac
  missing=$(comm -23 <(echo "$public") <(echo "$defined"))
  [ -z "$missing" ] || fail "$library lacks public functions: $(echo $missing)"
  echo "$library: $(wc -l <<<"$public") public functions, nothing else"
done
