#!/usr/bin/env bash
# CI for the Windows program: cross-builds it and its unit tests with MinGW-w64,
# runs the unit tests under Wine, runs the end-to-end tests of a Linux build
# against the .exe under Wine, and builds and tries the zip.
#
#   .ci/windows.sh            (as root where packages are missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The Linux build's and tests' packages, then the cross compiler (the posix
# thread flavour), GoogleTest's sources and Wine.
tools/install_dependencies.sh --tests googletest g++-mingw-w64-x86-64-posix wine wine64 python3

started=$SECONDS
phase() { printf '\n== %s (at %d s)\n' "$1" $((SECONDS - started)); }

# Wine keeps its prefix in the build tree, says nothing of its own, and asks
# for none of the add-ons it would download.
mkdir -p build-windows
export WINEPREFIX=$root/build-windows/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=$(command -v wine || command -v wine64)

phase "Wine's prefix"
# The first start makes the prefix; made here, it costs no test its time-out.
# It goes on in the background for a while: the waiting lets it finish, so
# that no test meets a prefix still being set up. A server left by an earlier
# run of this script is stopped first.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
"$wine" wineboot -i </dev/null
wineserver -w
# From here one server for the whole run, kept however long the gaps between
# programs (a server that stops after an idle moment can drop a program
# starting just then), and stopped at the end.
wineserver -p
trap 'wineserver -k || true' EXIT
# No display here: Wine's console, on the tests' pseudo-terminals, would try to
# open a desktop window and at times lose the keys typed meanwhile.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null

phase "cross build"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-windows -j"$(nproc)"

# The .exe runs from a folder alone: it imports only DLLs that come with Windows.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/sc1resize.exe | sed -n 's/^\tDLL Name: //p')
printf 'sc1resize.exe imports: %s\n' "$(echo $imports)"
if printf '%s\n' "$imports" | grep -viqE '^(kernel32|msvcrt|ucrtbase|user32|advapi32|api-ms-win-.*)\.dll$'; then
  echo "sc1resize.exe needs a DLL that Windows does not bring" >&2
  exit 1
fi

phase "unit tests under Wine"
# Wine now and then fails to start a program when many start at once (it exits
# with status 1 and says nothing); a test that fails so is run again, and a real
# failure fails every time.
ctest --test-dir build-windows --output-on-failure -j"$(nproc)" --repeat until-pass:3

phase "end-to-end tests against the .exe"
cmake -S . -B build-winhost "-DSC1RESIZE_TEST_PROGRAM=$wine;$root/build-windows/sc1resize.exe" -DSC1RESIZE_BENCH=OFF
cmake --build build-winhost -j"$(nproc)"
ctest --test-dir build-winhost --output-on-failure -j"$(nproc)" --repeat until-pass:3

phase "zip"
rm -f build-windows/sc1resize-*-win64.zip
(cd build-windows && cpack -G ZIP)
zip=$(ls build-windows/sc1resize-*-win64.zip)
python3 -m zipfile -l "$zip"

# Everything is there, the pages of doc/ too; the text files have Windows line
# ends throughout, and the example is the build's, byte for byte; README.txt
# begins with running the program from both consoles.
python3 - "$zip" build-windows/example/FIELD.sc1 doc <<'CHECK'
import os, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
folder = archive.namelist()[0].split("/")[0]
names = {name.split("/", 1)[1]: name for name in archive.namelist()}
failed = False
# Every page of doc/ goes along, in a folder doc, as the README links them.
pages = sorted("doc/" + page for page in os.listdir(sys.argv[3]) if page.endswith(".md"))
for wanted in ["sc1resize.exe", "README.txt", "sc1resize.txt", "sc1resize.ps1", "FIELD.sc1"] + pages:
    if wanted not in names:
        print(f"the zip lacks {wanted}", file=sys.stderr)
        failed = True
# The README is about Linux; what differs on Windows is in README.txt.
if "README.md" in names:
    print("the zip holds the Linux README.md", file=sys.stderr)
    failed = True
for name, path in names.items():
    if name.endswith((".txt", ".md", ".ps1")):
        text = archive.read(path)
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            print(f"{name} does not end every line in CRLF", file=sys.stderr)
            failed = True
if "FIELD.sc1" in names and archive.read(names["FIELD.sc1"]) != open(sys.argv[2], "rb").read():
    print("the zip's FIELD.sc1 is not the example", file=sys.stderr)
    failed = True
if "README.txt" in names:
    start = archive.read(names["README.txt"]).decode().split("\r\n")[:30]
    start = "\n".join(start)
    for shown in ["Command Prompt", "PowerShell", "cd /d C:\\scenery", f"C:\\tools\\{folder}\\sc1resize.exe"]:
        if shown not in start:
            print(f"README.txt does not begin with running the program ({shown})", file=sys.stderr)
            failed = True
    whole = archive.read(names["README.txt"]).decode()
    for shown in ["What is different on Windows", "Ctrl-Z", "0xC000013A", "Broken pipe"]:
        if shown not in whole:
            print(f"README.txt does not tell what is different on Windows ({shown})", file=sys.stderr)
            failed = True
    if "`" in whole or "@" in whole:
        print("README.txt holds markup or a placeholder", file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
CHECK

# Unpacked alone into a new folder, the program edits the example there.
tried=$(mktemp -d)
trap 'rm -rf "$tried"; wineserver -k || true' EXIT
python3 -m zipfile -e "$zip" "$tried"
folder=$(ls -d "$tried"/sc1resize-*-win64)
(cd "$folder" && printf 'FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n' | "$wine" sc1resize.exe >session.txt 2>&1)
grep -q 'FIELD_.sc1 written to disk' "$folder/session.txt"
cmp -s "$folder/FIELD.sc1" "$folder/FIELD_.sc1" && { echo "the unpacked program changed nothing" >&2; exit 1; }

phase "done"
