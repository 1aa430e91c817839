#!/usr/bin/env bash
# Checks that every source of src/ compiles for 64-bit ARM Linux (a Raspberry Pi with a USB
# floppy drive): each file the normal build compiles is compiled once more by Debian's aarch64
# cross compiler with -fsyntax-only, with the normal build's own flags (compile_commands.json),
# so the window's sources see the host's Qt 6 headers, as in the Windows check. Libraries whose
# headers the aarch64 system has not (CLI11, Nettle, zlib, FUSE) come from the host's
# /usr/include, searched after the cross compiler's own folders. Nothing is linked or run.
#   scripts/test-aarch64.sh [BUILD_DIR]        (default: build; it must be configured)
# Installs g++-aarch64-linux-gnu when missing (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
  echo "test-aarch64.sh: no $commands (configure the build first: scripts/build.sh)" >&2
  exit 1
fi
"$root/scripts/install-deps.sh" g++-aarch64-linux-gnu

exec python3 - "$root/src" "$commands" "$(nproc)" <<'EOF'
import concurrent.futures, json, os, shlex, subprocess, sys

source_dir, commands_file, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
compiler = "aarch64-linux-gnu-g++"

def syntax_command(entry):
    """The entry's compile command for the cross compiler, with -fsyntax-only and no output."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    args = [a for a in args[1:] if a != "-c"]
    while "-o" in args:
        i = args.index("-o")
        del args[i:i + 2]
    return [compiler, "-fsyntax-only", *args, "-idirafter", "/usr/include"]

entries = {}
for entry in json.load(open(commands_file)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    # A library built as one unit (CMake's UNITY_BUILD, src/cli) is listed by its unit, a file
    # of the build folder that includes each of its sources: it is checked as that unit.
    unity = os.sep + "Unity" + os.sep + "unity_" in path
    if path.startswith(os.path.realpath(source_dir) + os.sep) or unity:
        entries.setdefault(path, entry)  # a file built into two targets is checked once
if not entries:
    sys.exit(f"test-aarch64.sh: {commands_file} lists no file of {source_dir}")

def check(item):
    path, entry = item
    run = subprocess.run(syntax_command(entry), cwd=entry["directory"],
                         capture_output=True, text=True)
    return path, run.returncode, run.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for path, status, errors in pool.map(check, sorted(entries.items())):
        if status != 0:
            failed += 1
            print(f"FAILED for aarch64: {os.path.relpath(path, os.path.dirname(source_dir))}")
            print(errors, end="")
print(f"aarch64: {len(entries)} sources checked, {failed} failed")
sys.exit(1 if failed else 0)
EOF
