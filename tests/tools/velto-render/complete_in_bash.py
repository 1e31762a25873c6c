#!/usr/bin/env python3
"""Completes command lines in an interactive bash, as a user's TAB does.

usage: complete_in_bash.py COMPLETION_SCRIPT FOLDER < CASES

bash runs in a pseudo-terminal in FOLDER with bash-completion and
COMPLETION_SCRIPT loaded. Each line of CASES is "typed<TAB>key<TAB>wanted":
the typed text goes in, then the key: "tab" (readline's complete) or "all"
(insert-completions, which puts every choice on the line, spaced), and the
line as readline then holds it must equal wanted. Prints one line per
mismatch; the exit status is the number of mismatches (capped at 100)."""

import os
import pty
import select
import sys
import tempfile
import time

KEYS = {"tab": b"\t", "all": b"\x18\x01"}  # C-x C-a: insert-completions, bound below
DUMP = b"\x18\x0c"                          # C-x C-l: the line, NUL-ended, into the log
CLEAR = b"\x01\x0b"                         # C-a C-k
PATIENCE_S = 60.0                           # for a loaded machine, not a speed goal

RC = r"""
source /usr/share/bash-completion/bash_completion
source "$VELTO_COMPLETION"
bind 'set bell-style none'
bind '"\C-x\C-a": insert-completions'
_velto_dump_line() { printf '%s\0' "$READLINE_LINE" >>"$VELTO_LINES"; }
bind -x '"\C-x\C-l": _velto_dump_line'
PS1='$ '
echo VELTO-READY
"""


def main():
    script, folder = sys.argv[1], sys.argv[2]
    cases = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    scratch = tempfile.mkdtemp(prefix="velto-complete.")
    rc, lines = os.path.join(scratch, "rc"), os.path.join(scratch, "lines")
    with open(rc, "w") as f:
        f.write(RC)
    open(lines, "w").close()
    env = dict(os.environ, VELTO_COMPLETION=os.path.abspath(script), VELTO_LINES=lines, INPUTRC="/dev/null",
               HISTFILE="/dev/null", TERM="dumb", HOME=scratch)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execvpe("bash", ["bash", "--noprofile", "--rcfile", rc, "-i"], env)

    seen = b""

    def pump(until):
        nonlocal seen
        deadline = time.monotonic() + PATIENCE_S
        while not until() and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    seen += os.read(fd, 65536)
                except OSError:
                    return until()
        return until()

    def dumped():
        with open(lines, "rb") as f:
            return f.read().split(b"\0")[:-1]

    if not pump(lambda: b"VELTO-READY" in seen.replace(b"echo VELTO-READY", b"")):
        print("bash did not start: %r" % seen[-500:])
        return 100
    failures = 0
    for number, (typed, key, wanted) in enumerate(cases):
        os.write(fd, typed.encode() + KEYS[key] + DUMP)
        if not pump(lambda: len(dumped()) > number):
            print("no answer to %r" % typed)
            return 100
        got = dumped()[number].decode(errors="replace")
        if got != wanted:
            print("FAIL: %r then %s gives %r, want %r" % (typed, key, got, wanted))
            failures += 1
        os.write(fd, CLEAR)
    os.write(fd, b"exit\r")
    # Reaped once: a second waitpid on the same child fails.
    reaped = []

    def exited():
        if not reaped and os.waitpid(pid, os.WNOHANG)[0] != 0:
            reaped.append(pid)
        return bool(reaped)

    pump(exited)
    return min(failures, 100)


if __name__ == "__main__":
    sys.exit(main())
