#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, types the given keys into it and prints
what the terminal showed, without escape sequences or carriage returns, so that
a test can see what an interactive shell really offers.

    pty_session.py KEYS COMMAND...

KEYS is typed in pieces split at "\\x1f", each once the output has been quiet
for a moment; the command ends when its output closes or after 20 seconds.
"""
import os
import pty
import re
import select
import sys
import time

keys, command = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)

output = bytearray()


def read_until_quiet(quiet=0.3, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        output.extend(data)
    return True


open_ = read_until_quiet(quiet=1.0)
for piece in keys.encode().decode("unicode_escape").split("\x1f"):
    if not open_:
        break
    os.write(fd, piece.encode())
    open_ = read_until_quiet()
if open_:
    read_until_quiet(quiet=2.0)
try:
    os.kill(pid, 9)
except ProcessLookupError:
    pass
os.waitpid(pid, 0)
text = output.decode(errors="replace")
text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]|\x1b[=>]|\x07", "", text)
sys.stdout.write(text.replace("\r", ""))
