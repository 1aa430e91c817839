#!/usr/bin/env bash
# Benchmarks pelidor-cli and the main window against their peers (dd, mdir, a minimal Qt 6
# window). A benchmark, not a test: it asserts nothing and is not part of the test command.
#
#   scripts/bench.sh [--quick] [--pairs N] [--rows REGEX] [--counts] [--no-build]
#                    [--source DIR] [--build DIR]
#
# Builds a Release build of DIR (default: this tree) with the benchmarks in --build (default
# build-bench/), makes its own disks (mkfs.fat + mcopy: text files, a full 224-entry root with
# long names, 200 images), then runs each row as interleaved pairs A B A B ... (default 15
# pairs, --quick 5) and prints per row the median ratio A/B of CPU time (user + system) and
# of wall time, each with its min-max over the pairs, the medians of both sides, their peak
# memory and page faults. As root, the save and restore rows run on loop devices too.
# --counts adds each side's system calls (strace -c), once per row, outside the timing.
# The convert rows put pelidor-cli against dsktrans (libdsk-utils) for ImageDisk and Teledisk.
# The "floor" rows put a minimal C++ program (bench/MinimalProgram.cpp) against mdir and
# against dd doing nothing: what any C++ command starts at, before its own work.
# The window row runs on a private Xvfb server; "mapped" is the first map of a top-level
# window (bench/RunMeasured.cpp). pelidor-bench-codec (Google Benchmark) runs last, and
# pelidor-drive-times (modelled drive times) too when the build has it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
source_dir=$root
build=""
pairs=15
rows_regex=.
counts=0
quick=0
do_build=1
while [ $# -gt 0 ]; do
    case $1 in
        --quick) pairs=5; quick=1 ;;
        --pairs) pairs=$2; shift ;;
        --rows) rows_regex=$2; shift ;;
        --counts) counts=1 ;;
        --no-build) do_build=0 ;;
        --source) source_dir=$(cd "$2" && pwd); shift ;;
        --build) build=$2; shift ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
build=${build:-$source_dir/build-bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)

for tool in cmake mkfs.fat mcopy mdir dd awk; do
    command -v "$tool" >/dev/null || { echo "bench.sh: $tool is not installed" >&2; exit 1; }
done

if [ "$do_build" = 1 ]; then
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIDOR_BENCH=ON \
        -DPELIDOR_BUILD_TESTS=OFF -DPELIDOR_DESKTOP=OFF >/dev/null
    targets="pelidor-cli pelidor pelidor-bench-run pelidor-bench-window pelidor-bench-codec"
    # Built when the tree has them (an older tree, for figures from before a change, may not).
    for optional in pelidor-drive-times pelidor-bench-hello; do
        if cmake --build "$build" --target help | grep -q "^$optional:"; then
            targets="$targets $optional"
        fi
    done
    # shellcheck disable=SC2086
    nice cmake --build "$build" -j 2 --target $targets
fi
cli=$build/src/cli/pelidor-cli
app=$build/src/app/pelidor
run=$build/bench/pelidor-bench-run
window=$build/bench/pelidor-bench-window
hello=$build/bench/pelidor-bench-hello

# ---------------------------------------------------------------- the disks
data=$build/bench-data
work=$(mktemp -d)
loops=()
xvfb_pid=""
cleanup() {
    for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

make_disks() {
    rm -rf "$data"
    mkdir -p "$data/files" "$data/many"
    # Text files of varied length; 50 of them with long names fill the 224-entry root
    # (4 entries each), the rest go into a folder.
    local i n words=(floppy sector track disk image the and cluster directory a of to save)
    for i in $(seq -w 1 80); do
        n=$(( (10#$i * 7919) % 14000 + 500 ))
        # yes ends on SIGPIPE once head has its bytes.
        { yes "${words[10#$i % 13]} ${words[(10#$i * 3) % 13]} text of letter $i" || :; } |
            head -c "$n" >"$data/files/Letter to the county office $i.txt"
    done
    mkfs.fat -C -n PELIDOR -f 2 -r 224 -S 512 -s 1 -M 0xF0 "$data/disk.img" 1440 >/dev/null
    mmd -i "$data/disk.img" "::Old letters"
    for i in $(seq -w 1 80); do
        if [ $((10#$i)) -le 53 ]; then
            mcopy -i "$data/disk.img" "$data/files/Letter to the county office $i.txt" ::
        else
            mcopy -i "$data/disk.img" "$data/files/Letter to the county office $i.txt" \
                "::Old letters/"
        fi
    done
    "$cli" save "$data/disk.img" "$data/x.pld" --force >/dev/null
    # A crafted disk of 30 long-named folders and 44,624 entries in the deepest: peak memory.
    "$root/scripts/make-deep-disk.py" "$data/deep.img" >/dev/null
    "$cli" convert "$data/x.pld" "$data/xc.pld" --compress --force
    # ImageDisk written by pelidor-cli, Teledisk by libdsk: the formats rows read them.
    "$cli" convert "$data/disk.img" "$data/x.imd" --force
    if command -v dsktrans >/dev/null; then
        dsktrans -itype raw "$data/disk.img" -otype tele "$data/x.td0" -format pcw1440 \
            >/dev/null 2>&1
    fi
    # 200 images of 200 disks: the same files, each disk with one file of its own.
    for i in $(seq -w 1 200); do
        cp "$data/disk.img" "$data/many/d$i.img"
        echo "disk $i" >"$work/OWN$i.TXT"
        mdel -i "$data/many/d$i.img" "::Letter to the county office 53.txt"
        mcopy -i "$data/many/d$i.img" "$work/OWN$i.TXT" ::
        "$cli" save "$data/many/d$i.img" "$data/many/d$i.pld" --force >/dev/null
    done
}
if [ ! -s "$data/many/d200.pld" ] || [ ! -s "$data/x.imd" ] || [ "$data/x.pld" -ot "$cli" ]; then
    echo "making the disks in $data ..." >&2
    make_disks
fi
cp "$data/disk.img" "$work/target.img"
cp "$data/disk.img" "$work/peer-target.img"

# ---------------------------------------------------------------- measuring
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
minmax() { sort -g | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.2f-%.2f", lo, hi}'; }

# The system calls of one run: total, and the reads and writes among them.
syscall_counts() {
    local out=$work/strace.txt
    strace -f -c -o "$out" "$@" >/dev/null 2>&1 || true
    # strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk '$NF=="total"{t=$4} $NF~/^(read|pread64|readv|preadv)$/{r+=$4}
         $NF~/^(write|pwrite64|writev|pwritev)$/{w+=$4} $NF~/^(open|openat)$/{o+=$4}
         END {printf "%d calls (%d reads, %d writes, %d opens)", t, r, w, o}' "$out"
}

printf '| work | against | ratio CPU median (min-max) | ratio wall median (min-max) | A: wall ms, CPU ms, peak KB, minor faults | B: wall ms, CPU ms, peak KB, minor faults |\n'
printf '|---|---|---|---|---|---|\n'

# row NAME PEER PREPARE A... --vs-- B...: PAIRS interleaved runs of A and B; PREPARE (a shell
# function or :) runs before every single run, outside the timing. With --until-mapped as
# the first word of A, both sides are measured to their first mapped window.
row() {
    local name=$1 peer=$2 prepare=$3
    shift 3
    [[ "$name" =~ $rows_regex ]] || return 0
    local a=() b=() side=a mode=()
    if [ "$1" = --until-mapped ]; then mode=(--until-mapped); shift; fi
    for w in "$@"; do
        if [ "$w" = --vs-- ]; then side=b; continue; fi
        if [ $side = a ]; then a+=("$w"); else b+=("$w"); fi
    done
    local f=$work/row
    : >"$f.a"; : >"$f.b"; : >"$f.rc"; : >"$f.rw"
    local i la lb
    for i in $(seq "$pairs"); do
        $prepare
        la=$("$run" "${mode[@]}" -- "${a[@]}")
        $prepare
        lb=$("$run" "${mode[@]}" -- "${b[@]}")
        echo "$la" >>"$f.a"; echo "$lb" >>"$f.b"
        read -r wa ca _ _ _ ea <<<"$la"
        read -r wb cb _ _ _ eb <<<"$lb"
        if [ "$ea" != 0 ] || [ "$eb" != 0 ]; then
            echo "bench.sh: $name: exit status $ea / $eb" >&2
        fi
        awk -v x="$ca" -v y="$cb" 'BEGIN {print (y > 0 ? x / y : 0)}' >>"$f.rc"
        awk -v x="$wa" -v y="$wb" 'BEGIN {print (y > 0 ? x / y : 0)}' >>"$f.rw"
    done
    side_text() {
        printf '%.1f, %.1f, %d, %d' "$(awk '{print $1*1000}' "$1" | median)" \
            "$(awk '{print $2*1000}' "$1" | median)" "$(awk '{print $3}' "$1" | median)" \
            "$(awk '{print $4}' "$1" | median)"
    }
    printf '| %s | %s | %.2f (%s) | %.2f (%s) | %s | %s |\n' "$name" "$peer" \
        "$(median <"$f.rc")" "$(minmax <"$f.rc")" "$(median <"$f.rw")" "$(minmax <"$f.rw")" \
        "$(side_text "$f.a")" "$(side_text "$f.b")"
    if [ "$counts" = 1 ] && [ ${#mode[@]} = 0 ] && command -v strace >/dev/null; then
        $prepare
        printf '|  | system calls | A: %s | B: %s | | |\n' "$(syscall_counts "${a[@]}")" \
            "$(syscall_counts "${b[@]}")"
    fi
}

no_rescue_outputs() { rm -f "$work/r.pld" "$work/r.pld.map"; }

# The save and restore rows on a drive: SOURCE is saved, TARGET restored to, PEER is dd's
# target; LABEL names the kind of drive.
transfer_rows() {
    local label=$1 source=$2 target=$3 peer=$4
    row "save 1.44 MB $label" "dd bs=512 conv=fsync" : \
        "$cli" save "$source" "$work/s.pld" --force \
        --vs-- dd if="$source" of="$work/s.img" bs=512 conv=fsync status=none
    row "save 1.44 MB $label " "dd bs=18432 conv=fsync" : \
        "$cli" save "$source" "$work/s.pld" --force \
        --vs-- dd if="$source" of="$work/s.img" bs=18432 conv=fsync status=none
    row "restore 1.44 MB $label" "dd bs=51200 conv=fsync,notrunc oflag=dsync" : \
        "$cli" restore "$data/x.pld" "$target" --yes \
        --vs-- dd if="$data/disk.img" of="$peer" bs=51200 conv=fsync,notrunc oflag=dsync \
        status=none
}

transfer_rows "virtual floppy" "$data/disk.img" "$work/target.img" "$work/peer-target.img"
row "list one image" "mdir -b -i x.img ::" : \
    "$cli" list "$data/x.pld" --vs-- mdir -b -i "$data/disk.img" ::
row "list 200 images (shell loop)" "mdir -b" : \
    bash -c 'for f in "$1"/many/*.pld; do "$0" list "$f"; done' "$cli" "$data" \
    --vs-- bash -c 'for f in "$1"/many/*.img; do mdir -b -i "$f" ::; done' x "$data"
# Converting to and from ImageDisk and from Teledisk, against libdsk's dsktrans.
if command -v dsktrans >/dev/null && [ -s "$data/x.td0" ]; then
    row "convert bare sectors to IMD" "dsktrans -otype imd" : \
        "$cli" convert "$data/disk.img" "$work/c.imd" --force \
        --vs-- dsktrans -itype raw "$data/disk.img" -otype imd "$work/p.imd" -format pcw1440
    row "convert IMD to bare sectors" "dsktrans -itype imd" : \
        "$cli" convert "$data/x.imd" "$work/c.img" --force \
        --vs-- dsktrans -itype imd "$data/x.imd" -otype raw "$work/p.img"
    row "convert TD0 to bare sectors" "dsktrans -itype tele" : \
        "$cli" convert "$data/x.td0" "$work/c.img" --force \
        --vs-- dsktrans -itype tele "$data/x.td0" -otype raw "$work/p.img"
else
    echo "bench.sh: no dsktrans (libdsk-utils): the ImageDisk and Teledisk rows are left out" >&2
fi
# The floor: what starting a C++ program costs here against the C programs of the rows above,
# and what pelidor-cli adds to it before any work.
if [ -x "$hello" ]; then
    row "floor: a minimal C++ program" "mdir -b -i x.img ::" : \
        "$hello" --vs-- mdir -b -i "$data/disk.img" ::
    row "floor: a minimal C++ program " "dd count=0 (a C program's start)" : \
        "$hello" --vs-- dd if=/dev/null of=/dev/null count=0 status=none
    row "pelidor-cli --version" "a minimal C++ program" : \
        "$cli" --version --vs-- "$hello"
    # The listings against that floor (goal: at most 1.25).
    row "list one image " "a minimal C++ program" : \
        "$cli" list "$data/x.pld" --vs-- "$hello" "$data/x.pld"
    row "list 200 images (shell loop) " "a minimal C++ program, shell loop" : \
        bash -c 'for f in "$1"/many/*.pld; do "$0" list "$f"; done' "$cli" "$data" \
        --vs-- bash -c 'for f in "$1"/many/*.pld; do "$0" "$f"; done' "$hello" "$data"
fi
row "convert --compress" "plain convert" : \
    "$cli" convert "$data/x.pld" "$work/c.pld" --compress --force \
    --vs-- "$cli" convert "$data/x.pld" "$work/p.pld" --force
row "info one image" "mdir -b -i x.img ::" : \
    "$cli" info "$data/x.pld" --vs-- mdir -b -i "$data/disk.img" ::
row "list --recursive one image" "mdir -/ -b -i x.img ::" : \
    "$cli" list "$data/x.pld" --recursive --vs-- mdir -/ -b -i "$data/disk.img" ::
# Its peak memory (the side's third figure) is the row's point; its 350 MB of paths go to
# /dev/null. dd reads the same disk once.
row "list --recursive, crafted deep disk" "dd of=/dev/null" : \
    "$cli" list "$data/deep.img" --recursive \
    --vs-- dd if="$data/deep.img" of=/dev/null bs=18432 status=none
row "rescue, first pass (sound disk)" "dd bs=18432 conv=fsync" no_rescue_outputs \
    "$cli" rescue "$data/disk.img" "$work/r.pld" \
    --vs-- dd if="$data/disk.img" of="$work/r.img" bs=18432 conv=fsync status=none

# The catalogue: N bare sector images (200, --quick 50) catalogued by one process against a
# shell loop of fiwalk -X (sleuthkit) over the same files; then searches of a catalogue of
# 10,000 generated images (20 files each), against sqlite3 running the same query.
if command -v fiwalk >/dev/null && command -v sqlite3 >/dev/null; then
    n_raw=200
    [ "$quick" = 1 ] && n_raw=50
    mkdir -p "$work/raw" "$work/fiwalk"
    for f in $(ls "$data"/many/*.img | head -n "$n_raw"); do ln -f "$f" "$work/raw/"; done
    no_catalogue() { rm -f "$work/cat.db" "$work/cat.db-wal" "$work/cat.db-shm" "$work"/fiwalk/*; }
    row "catalog add $n_raw images (one process)" "fiwalk -X, shell loop" no_catalogue \
        "$cli" catalog "$work/cat.db" add "$work/raw" \
        --vs-- bash -c 'for f in "$0"/*.img; do fiwalk -X "$1/${f##*/}.xml" "$f"; done' \
        "$work/raw" "$work/fiwalk"
    if [ ! -s "$data/search.db" ] || [ "$data/search.db" -ot "$cli" ]; then
        rm -f "$data/search.db"
        "$cli" catalog "$data/search.db" add "$data/disk.img" >/dev/null
        sqlite3 "$data/search.db" "DELETE FROM files; DELETE FROM images;
          WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
          INSERT INTO images (id, path, size, mtime_ns, format, medium, label, description,
            sectors, sha256, md5, unreadable, added)
          SELECT i, '/archive/box' || (i / 100) || '/disk' || i || '.img', 1474560, 0, 'raw',
            '1.44M', 'DISK' || i, NULL, 2880, printf('%064x', i), printf('%032x', i), 0,
            '2026-01-01' FROM n;
          WITH RECURSIVE f(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM f WHERE j < 20)
          INSERT INTO files (image_id, path, name, path_folded, name_folded, size, modified,
            attributes, first_cluster, md5, sha1, sha256, hit)
          SELECT id, '/DOCS/Letter ' || j || ' of disk ' || id || '.txt',
            'Letter ' || j || ' of disk ' || id || '.txt',
            '/docs/letter ' || j || ' of disk ' || id || '.txt',
            'letter ' || j || ' of disk ' || id || '.txt', 1000 + j, '1994-01-01T00:00:00', 32,
            2 + j, printf('%032x', id * 100 + j), printf('%040x', id * 100 + j),
            printf('%064x', id * 100 + j), 0 FROM images, f;"
    fi
    query="SELECT i.path, f.path FROM files f JOIN images i ON i.id = f.image_id"
    row "catalog search, 10,000 images: a name" "sqlite3, the same query" : \
        "$cli" catalog "$data/search.db" search "letter 7 of disk 4242.txt" \
        --vs-- sqlite3 "$data/search.db" \
        "$query WHERE f.name_folded = 'letter 7 of disk 4242.txt' ORDER BY 1, 2"
    row "catalog search, 10,000 images: *4242.txt" "sqlite3, the same query" : \
        "$cli" catalog "$data/search.db" search "*4242.txt" \
        --vs-- sqlite3 "$data/search.db" \
        "$query WHERE f.name_folded LIKE '%4242.txt' OR f.path_folded LIKE '%4242.txt' ORDER BY 1, 2"
    row "catalog search, 10,000 images: --sha256" "sqlite3, the same query" : \
        "$cli" catalog "$data/search.db" search --sha256 "$(printf '%064x' 424207)" \
        --vs-- sqlite3 "$data/search.db" "$query WHERE f.sha256 = '$(printf '%064x' 424207)'"
fi

if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
    cp "$data/disk.img" "$work/loop-source.img"
    cp "$data/disk.img" "$work/loop-target.img"
    cp "$data/disk.img" "$work/loop-peer.img"
    src=$(losetup -f --show "$work/loop-source.img"); loops+=("$src")
    tgt=$(losetup -f --show "$work/loop-target.img"); loops+=("$tgt")
    peer=$(losetup -f --show "$work/loop-peer.img"); loops+=("$peer")
    transfer_rows "loop device" "$src" "$tgt" "$peer"
fi

if [ -x "$app" ] && [ -x "$window" ] && command -v Xvfb >/dev/null; then
    start_xvfb 1280x1024x24 "$work" || { echo "bench.sh: Xvfb did not start" >&2; exit 1; }
    mkdir -p "$work/home"
    export QT_QPA_PLATFORM=xcb HOME=$work/home
    export XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
    row "main window: launch to mapped" "a minimal Qt 6 QMainWindow" : \
        --until-mapped "$app" --vs-- "$window"
    # A first start as a user meets it: a window manager that decorates and places the window,
    # and no configuration yet (none of either side's files survive from the run before).
    if command -v openbox >/dev/null; then
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
        wm=$!
        sleep 1
        fresh_configuration() { rm -rf "$work/home/.config" "$work/home/.cache"; }
        row "main window: first start, window manager" "a minimal Qt 6 QMainWindow" \
            fresh_configuration --until-mapped "$app" --vs-- "$window"
        kill "$wm" 2>/dev/null || true
    fi
fi

echo
echo "pelidor-bench-codec (in process; bytes/s are bytes of the 1.44 MB disk):"
"$build/bench/pelidor-bench-codec" --benchmark_min_time=0.05 --benchmark_color=false 2>/dev/null |
    sed -n '/^BM_/p;/^Benchmark/p'
drive_times=$(find "$build" -name pelidor-drive-times -type f -perm -u+x | head -1)
if [ -n "$drive_times" ]; then
    echo
    echo "pelidor-drive-times:"
    "$drive_times"
fi
