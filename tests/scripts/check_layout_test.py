#!/usr/bin/env python3
"""tools/check_layout.py on copies of src/, each changed in one way: the copy as
it is passes, and each change that breaks a rule fails, naming it.

    check_layout_test.py CHECK_LAYOUT SRC
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

check, source = sys.argv[1], sys.argv[2]
module_found = importlib.util.spec_from_file_location("check_layout", check)
layout = importlib.util.module_from_spec(module_found)
module_found.loader.exec_module(layout)


def append(path, text):
    def change(src):
        with open(os.path.join(src, path), "a") as stream:
            stream.write(text)
    return change


def write(files):
    def change(src):
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as stream:
                stream.write(text)
    return change


def remove(path):
    return lambda src: os.remove(os.path.join(src, path))


def drop_include(key):
    path, named = key.split(" -> ")
    path = path[len("src/"):]

    def change(src):
        with open(os.path.join(src, path)) as stream:
            kept = [line for line in stream if f'"{named}"' not in line]
        with open(os.path.join(src, path), "w") as stream:
            stream.writelines(kept)
    return change


def comments(count):
    return "".join(f"// {at}\n" for at in range(count))


# (what, the change, what the check must say; None where it must pass)
cases = [
    ("the tree as it is", lambda src: None, None),
    ("two headers that include each other",
     write({"scenery/ping.h": '#include "scenery/pong.h"\n', "scenery/pong.h": '#include "scenery/ping.h"\n'}),
     "include cycle among files: scenery/ping -> scenery/pong -> scenery/ping"),
    ("two sources that include each other's headers, a header and its source being one",
     write({"scenery/ping.h": "", "scenery/pong.h": "", "scenery/ping.cpp": '#include "scenery/pong.h"\n',
            "scenery/pong.cpp": '#include "scenery/ping.h"\n'}),
     "include cycle among files: scenery/ping -> scenery/pong -> scenery/ping (src/scenery/ping.cpp includes"),
    ("one system's sources that include each other's headers",
     write({"platform/ping.h": "", "platform/pong.h": "", "platform/ping_posix.cpp": '#include "platform/pong.h"\n',
            "platform/pong_posix.cpp": '#include "platform/ping.h"\n'}),
     "include cycle among files: platform/ping -> platform/pong -> platform/ping (src/platform/ping_posix.cpp"),
    ("two systems' sources, each including the other's header, which no build holds together",
     write({"platform/ping.h": "", "platform/pong.h": "", "platform/ping_posix.cpp": '#include "platform/pong.h"\n',
            "platform/pong_windows.cpp": '#include "platform/ping.h"\n'}),
     None),
    ("a floor that includes one above it, closing a cycle of folders",
     append("console/console.cpp", '#include "output/naming.h"\n'),
     "src/console/console.cpp includes output/naming.h: console/ may include only its own folder and platform/"),
    ("the same, as a cycle of folders",
     append("console/console.cpp", '#include "output/naming.h"\n'), "include cycle among folders: "),
    ("the same through a path from the including file's folder",
     append("console/console.cpp", '#include "../output/naming.h"\n'),
     "src/console/console.cpp includes ../output/naming.h: console/ may include only"),
    ("a room that includes the command line",
     append("runs/place_keys.cpp", '#include "commandline/command_line.h"\n'),
     "src/runs/place_keys.cpp includes commandline/command_line.h: runs/ may include only"),
    ("a room that includes the room beside it",
     append("edits/edit_report.cpp", '#include "listings/compare.h"\n'),
     "src/edits/edit_report.cpp includes listings/compare.h: edits/ may include only"),
    ("a file at the top of src/ included", append("common/run.cpp", '#include "main.cpp"\n'),
     "src/common/run.cpp includes main.cpp: nothing includes the files at the top of src/"),
    ("an include of no file", append("scenery/layout.cpp", '#include "scenery/gone.h"\n'),
     'includes "scenery/gone.h", which is no file under src/'),
    ("a source over 600 lines", write({"scenery/long.cpp": comments(601)}),
     "src/scenery/long.cpp has 601 lines, more than 600"),
    ("a source of 600 lines", write({"scenery/long.cpp": comments(600)}), None),
    ("a style over 600 lines", write({"pictures/long.css": comments(601)}), "src/pictures/long.css has 601 lines"),
    ("the page's script over 600 lines", append("pictures/map_page.js", comments(700)), None),
    ("a folder with more than a quarter of the lines",
     write({f"scenery/part{at}.cpp": comments(500) for at in range(16)}),
     "src/scenery/ holds "),
    ("a folder on no floor", write({"maps/README.md": "# maps/\n", "maps/map.h": "#pragma once\n"}),
     "src/maps/ is on no floor"),
    ("a folder without its README.md", remove("scenery/README.md"), "src/scenery/ has no README.md"),
]
# Each known exception that is no longer needed is a fault of its own, so that
# the list shrinks as the rooms land.
for key in list(layout.KNOWN_INCLUDES)[:1]:
    cases.append(("a known include no longer there", drop_include(key),
                  f"{key.replace(' -> ', ' includes ')} no longer: take it off KNOWN_INCLUDES"))
for path in list(layout.KNOWN_LONG)[:1]:
    cases.append(("a known long file no longer long", write({path[len("src/"):]: comments(10)}),
                  f"{path} has 10 lines now: take it off KNOWN_LONG"))
for folder in list(layout.KNOWN_NO_README)[:1]:
    cases.append(("a known folder without README.md that has one",
                  write({folder[len("src/"):] + "/README.md": "# a folder\n"}),
                  f"{folder}/ has its README.md now: take it off KNOWN_NO_README"))

failed = 0
with tempfile.TemporaryDirectory() as scratch:
    for number, (what, change, expected) in enumerate(cases):
        src = os.path.join(scratch, str(number), "src")
        shutil.copytree(source, src, ignore=shutil.ignore_patterns(".*"))
        change(src)
        run = subprocess.run([sys.executable, check, src], capture_output=True, text=True)
        said = run.stdout + run.stderr
        if expected is None:
            good = run.returncode == 0
        else:
            good = run.returncode == 1 and expected in run.stderr
        if not good:
            failed += 1
            wanted = "a pass" if expected is None else f"status 1 and {expected!r}"
            print(f"FAILED: {what}: wanted {wanted}, got status {run.returncode}:\n{said}")
        else:
            print(f"ok: {what}")
sys.exit(1 if failed else 0)
