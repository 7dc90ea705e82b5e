#!/bin/bash
# The places where users wait, each timed beside the tool a user would pick instead: pairs
# of commands run alternately (A B A B ...), so that a busy machine slows both alike; the
# medians of each and the median of the pairs' ratios are printed.
#
#   bench/speed_table.sh BUILD_DIR WORK_DIR [TREE_DIR] [--big]
#
# BUILD_DIR is a Release build (its bin/ holds kez, zu, kezview, codec_bench, panel_bench,
# pty_bench). WORK_DIR receives the corpus and the archives. TREE_DIR, a directory of many
# small files, gives the rows of the tree (packing it, its SFX against unzip); --big adds
# the row of 1 GiB of mixed data. Peers: libdeflate-gzip, pigz, zip, unzip, mc.
set -u
build=$(realpath "$1")
work=$(realpath -m "$2")
tree=${3:-}
big=0
[ "${4:-}" = "--big" ] || [ "${3:-}" = "--big" ] && big=1
[ "$tree" = "--big" ] && tree=
runs=${RUNS:-5}
bin=$build/bin
mkdir -p "$work"
cd "$work" || exit 1

now() { date +%s.%N; }

# pair NAME 'COMMAND A' 'COMMAND B': both through sh -c, output thrown away.
pair() {
  local name=$1 a=$2 b=$3 ta=() tb=() ratios=() i s e x y
  sh -c "$a" >/dev/null 2>&1; sh -c "$b" >/dev/null 2>&1  # warm-up
  for ((i = 0; i < runs; ++i)); do
    s=$(now); sh -c "$a" >/dev/null 2>&1; e=$(now); x=$(echo "$e - $s" | bc -l)
    s=$(now); sh -c "$b" >/dev/null 2>&1; e=$(now); y=$(echo "$e - $s" | bc -l)
    ta+=("$x"); tb+=("$y"); ratios+=("$(echo "$x / $y" | bc -l)")
  done
  printf '%-44s %8.3f s  vs %8.3f s   ratio %5.2f\n' "$name" "$(median "${ta[@]}")" \
    "$(median "${tb[@]}")" "$(median "${ratios[@]}")"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

size() { stat -c %s "$1"; }

# The corpus of codec_bench: text and binaries.
if [ ! -f text.bin ]; then
  mkdir -p t b
  "$bin/codec_bench" --mb 34.6 --save "$work/t" >/dev/null && mv t/text.bin text.bin
  "$bin/codec_bench" --mb 67.1 --save "$work/b" >/dev/null && mv b/binary.bin binary.bin
  rm -rf t b
fi

echo "== packing (ours vs peer; sizes after)"
for part in text binary; do
  pair "kez a /m1 $part" "rm -f A.KEZ && $bin/kez a /m1 A.KEZ $part.bin" \
       "libdeflate-gzip -12 -c $part.bin > $part.gz"
  rm -f A.KEZ && "$bin/kez" a /m1 A.KEZ $part.bin >/dev/null
  echo "   sizes: kez /m1 $(size A.KEZ)  libdeflate -12 $(size $part.gz)"
  pair "kez a /m1 $part, one thread" "rm -f A.KEZ && KEZ_THREADS=1 $bin/kez a /m1 A.KEZ $part.bin" \
       "libdeflate-gzip -12 -c $part.bin > $part.gz"
done
for m in 2 3 4; do
  pair "kez a /m$m text" "rm -f A.KEZ && $bin/kez a /m$m A.KEZ text.bin" \
       "libdeflate-gzip -6 -c text.bin > text6.gz"
  pair "kez a /m$m text, one thread" "rm -f A.KEZ && KEZ_THREADS=1 $bin/kez a /m$m A.KEZ text.bin" \
       "libdeflate-gzip -6 -c text.bin > text6.gz"
  rm -f A.KEZ && "$bin/kez" a /m$m A.KEZ text.bin >/dev/null
  echo "   sizes: kez /m$m $(size A.KEZ)  libdeflate -6 $(size text6.gz)"
done

if [ "$big" = 1 ]; then
  if [ ! -f mixed.bin ]; then
    for ((i = 0; i < 10; ++i)); do cat text.bin binary.bin; done | head -c 1073741824 > mixed.bin
  fi
  runs_saved=$runs; runs=1
  pair "kez a /m1, 1 GiB mixed" "rm -f A.KEZ && $bin/kez a /m1 A.KEZ mixed.bin" \
       "libdeflate-gzip -12 -c mixed.bin > mixed.gz"
  pair "kez a /m1, 1 GiB mixed (pigz -11)" "rm -f A.KEZ && $bin/kez a /m1 A.KEZ mixed.bin" \
       "pigz -11 -c mixed.bin > mixed.pz"
  runs=$runs_saved
fi

if [ -n "$tree" ]; then
  tree=$(realpath "$tree")
  ln -sfn "$tree" tree
  echo "== a tree of $(find -L tree -type f | wc -l) files"
  pair "kez a /r /m1 tree" "rm -f R.KEZ && $bin/kez a /r /m1 R.KEZ tree" \
       "rm -f t.zip && zip -qr -9 t.zip tree"
  rm -f R.KEZ R.EXE t.zip && "$bin/kez" a /r /m1 R.KEZ tree >/dev/null && zip -qr -9 t.zip tree
  "$bin/zu" -sw R.KEZ >/dev/null
  pair "zu -x -y of the Nib SFX" "rm -rf o && mkdir o && $bin/zu -x -y R.EXE o/" \
       "rm -rf u && mkdir u && cd u && unzip -q ../t.zip"
  pair "the Nib SFX itself" "rm -rf o && mkdir o && cd o && ../R.EXE" \
       "rm -rf u && mkdir u && cd u && unzip -q ../t.zip"
  pair "zu -t" "$bin/zu -t R.EXE" "unzip -tq t.zip"
  mkdir -p mote && cp R.KEZ mote/R.KEZ && (cd mote && rm -f R.EXE && "$bin/zu" -st R.KEZ >/dev/null)
  pair "the Mote SFX, -t" "mote/R.EXE -t" "unzip -tq t.zip"
  rm -rf o u
fi

echo "== the viewer in a terminal"
mkdir -p keys && for i in $(seq -w 1 100); do echo "$i" > keys/f$i.txt; done
(cd keys && rm -f ../K.KEZ && "$bin/kez" a ../K.KEZ '*.txt' >/dev/null)
echo "kezview, key to first output (30 Down keys):"
"$bin/pty_bench" -- "$bin/kezview" K.KEZ | tail -1
echo "mc, key to first output (30 Down keys):"
"$bin/pty_bench" --key '\eOB' -- mc -u keys | tail -1
mkdir -p big && "$bin/panel_bench" --save "$work/big"
echo "kezview, start to the panel of 65,535 members (5 starts):"
for ((i = 0; i < 5; ++i)); do "$bin/pty_bench" -n 0 -- "$bin/kezview" big/BIG.KEZ | head -1; done
