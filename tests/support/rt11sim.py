#!/usr/bin/env python3
# rt11sim.py --- runs commands on the real RT-11 system under simh, for tests
#
# Boots a scratch copy of the RT-11 V5.5 RL02 pack in simh's `pdp11`, attaches a
# volume as DL1:, answers the date, types each command at the monitor and prints
# what each command printed.
#
#   rt11sim.py --pack PACK [--volume FILE] [--diskette FILE] [--date DD-MMM-YY] [--timeout S]
#              [--deadline S] [--log FILE] [--] COMMAND...
#   rt11sim.py --pack PACK --probe
#
#   --pack PACK      the system pack, gzip-compressed (.gz) or not; it is never
#                    written: a copy in a temporary directory is booted as DL0:
#                    and removed afterwards.
#   --volume FILE    attached as DL1: (an RL02, read and written in place: give a
#                    scratch copy).  A FILE that is empty or absent is made by
#                    simh as a blank RL02 with its bad-sector file, ready for
#                    INITIALIZE/NOQUERY DL1:.  Without it DL1: stays unattached.
#   --diskette FILE  a raw 8-inch diskette in its drive's physical order,
#                    attached as DX0: (an RX01, 256 256 bytes) or DY0: (an
#                    RX02, 512 512 bytes), read and written in place.  Unit 1
#                    of either failed here ("?DIR-F-Error reading directory").
#   --date D         typed as DATE D before the commands (default 24-DEC-90; the
#                    system takes no date after 1999).
#   --timeout S      seconds each command may take to give the prompt back
#                    (default 60); the boot has the same bound.
#   --deadline S     seconds the whole run may take (default 100); simh is ended
#                    when it passes.
#   --log FILE       everything the console printed, as it came.
#   --probe          only checks that all that is needed is there.
#
# Each COMMAND is typed a character at a time, 2 ms apart, and ended with CR.
# It is done when the console output ends in CR LF "." (the monitor's prompt)
# or in a question ("...? " with no line end after it: the next COMMAND is then
# typed as its answer), and stays quiet for a moment.  Use /NOQUERY where RT-11
# offers it, so that no question is asked.
#
# Standard output: for every COMMAND a line "#### rt11sim: COMMAND", then the
# lines the command printed, its echo and the prompt after it taken off, with
# CR LF (and lone CRs) turned into LF.  Messages of RT-11 (lines starting "?")
# are printed as they came; judging them is the caller's.
#
# Exit status: 0 when every command ran; 1 when the boot or a command did not
# give the prompt back in time, or simh ended (stderr says which, and the
# output so far is printed); 2 when something needed is missing: simh's
# `pdp11`, Python's pexpect (Debian: python3-pexpect) or the pack.  Every
# message is one line on standard error starting "rt11sim: "; with status 2 it
# is "rt11sim: missing: WHAT", which a test shows as its reason to skip.
#
# simh runs with: set cpu 11/73, set cpu 256k, set tto 7b, set rl0 rl02, att rl0
# COPY, set rl1 rl02, att rl1 FILE (and for a diskette set ry disabled, set rx
# enabled, att rx0 FILE, or the same with rx and ry swapped), boot rl0.  The
# pack's start-up file runs
# before the first prompt; its output is not printed.  Ctrl-E and `q` end simh,
# which writes back all it holds of FILE.

import argparse
import gzip
import os
import re
import shutil
import sys
import tempfile
import time

MARK = "#### rt11sim: "
PROMPT = b"\r\n."
QUIET = 0.4            # seconds without output after a prompt
QUESTION_QUIET = 1.0   # seconds without output after a question
TYPE_GAP = 0.002       # seconds between typed characters


def say(text):
    sys.stderr.write("rt11sim: " + text + "\n")
    sys.stderr.flush()


def missing():
    """What is missing to run the system, or None."""
    if shutil.which("pdp11") is None:
        return "simh's pdp11 is not on PATH (Debian: apt-get install simh)"
    try:
        import pexpect  # noqa: F401
    except ImportError:
        return "Python's pexpect (Debian: apt-get install python3-pexpect)"
    # simh's console is driven through a pseudo-terminal, which a chroot or
    # container without /dev/pts cannot give.
    try:
        master, slave = os.openpty()
    except OSError as e:
        return "a pseudo-terminal for simh's console (is /dev/pts mounted?): " + e.strerror
    os.close(master)
    os.close(slave)
    return None


class Timeout(Exception):
    pass


class Ended(Exception):
    pass


class Console:
    """simh's console through a pseudo-terminal."""

    def __init__(self, child, deadline):
        self.child = child
        self.deadline = deadline
        self.seen = b""     # output since the last command was typed

    def read_some(self, wait):
        import pexpect
        try:
            data = self.child.read_nonblocking(65536, timeout=wait)
        except pexpect.TIMEOUT:
            return b""
        except pexpect.EOF:
            raise Ended()
        self.seen += data
        return data

    def at_rest(self):
        """What the output ends in: 'prompt', 'question' or None."""
        if self.seen.endswith(PROMPT):
            return "prompt"
        tail = self.seen[self.seen.rfind(b"\n") + 1:]
        if re.search(rb"\? ?$", tail) and not tail.startswith(b"."):
            return "question"
        return None

    def wait_rest(self, timeout):
        """Reads until the output ends in a prompt or a question and stays quiet."""
        limit = min(time.monotonic() + timeout, self.deadline)
        while True:
            now = time.monotonic()
            if now >= limit:
                raise Timeout()
            state = self.at_rest()
            if state:
                quiet = QUIET if state == "prompt" else QUESTION_QUIET
                if not self.read_some(min(quiet, max(limit - now, 0.01))):
                    if self.at_rest() == state:
                        return state
            else:
                self.read_some(min(0.2, max(limit - now, 0.01)))

    def type(self, text):
        self.seen = b""
        for ch in text.encode("ascii", "replace") + b"\r":
            self.child.send(bytes([ch]))
            time.sleep(TYPE_GAP)

    def simh(self, line):
        """A line for simh's own prompt; its question whether to write the
        bad-sector file of a new pack is answered yes."""
        while self.child.expect([b"sim> ", rb"Overwrite last track\? \[N\] "], timeout=10) == 1:
            self.child.sendline(b"Y")
        self.child.sendline(line.encode())


def output_of(seen, state):
    """What a command printed: its echo and the prompt taken off, LF line ends."""
    text = seen
    echo = text.find(b"\r\n")
    # The echo is the typed text up to the first line end.
    text = text[echo + 2:] if echo >= 0 else b""
    if state == "prompt" and text.endswith(b"."):
        text = text[:-1]
    text = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    if text and not text.endswith(b"\n"):
        text += b"\n"   # a question: its line ends here
    return text.decode("ascii", "replace")


def unpack(pack, dest):
    opener = gzip.open if pack.endswith(".gz") else open
    with opener(pack, "rb") as src, open(dest, "wb") as out:
        shutil.copyfileobj(src, out, 1 << 20)


def run(args):
    import pexpect
    deadline = time.monotonic() + args.deadline
    work = tempfile.mkdtemp(prefix="rt11sim-")
    log = open(args.log, "wb") if args.log else None
    child = None
    status = 0
    current = "the boot"
    console = None
    try:
        system = os.path.join(work, "system.rl02")
        unpack(args.pack, system)
        child = pexpect.spawn("pdp11", [], cwd=work, timeout=args.timeout, env=dict(os.environ, TERM="dumb"))
        child.delaybeforesend = None   # the typing gap is our own
        child.logfile_read = log
        console = Console(child, deadline)
        lines = ["set cpu 11/73", "set cpu 256k", "set tto 7b", "set rl0 rl02", "att rl0 system.rl02"]
        if args.volume:
            volume = os.path.abspath(args.volume)
            if os.path.exists(volume) and os.path.getsize(volume) == 0:
                os.remove(volume)   # simh makes a blank pack of a new file only
            lines += ["set rl1 rl02", "att rl1 " + volume]
        if args.diskette:
            # The RX11 and the RXV21 share their address: one is enabled.
            rx02 = os.path.getsize(args.diskette) == 512512
            unit = "ry" if rx02 else "rx"
            lines += ["set %s disabled" % ("rx" if rx02 else "ry"), "set %s enabled" % unit,
                      "att %s0 %s" % (unit, os.path.abspath(args.diskette))]
        for line in lines:
            console.simh(line)
        console.simh("boot rl0")
        console.seen = b""
        console.wait_rest(args.timeout)
        current = "DATE " + args.date
        console.type(current)
        console.wait_rest(args.timeout)
        for command in args.commands:
            current = command
            console.type(command)
            state = console.wait_rest(args.timeout)
            sys.stdout.write(MARK + command + "\n" + output_of(console.seen, state))
            sys.stdout.flush()
    except Timeout:
        say("%s: no prompt after %s s; the console last showed: %r"
            % (current, args.timeout, console.seen[-200:] if console else b""))
        status = 1
    except (Ended, pexpect.EOF):
        say("%s: simh ended" % current)
        status = 1
    except pexpect.TIMEOUT:
        say("simh gave no prompt of its own")
        status = 1
    except OSError as e:
        say("%s: %s" % (current, e))
        status = 1
    finally:
        if child is not None and child.isalive():
            try:
                child.sendcontrol("e")
                child.expect(b"sim> ", timeout=5)
                child.sendline(b"q")
                child.expect(pexpect.EOF, timeout=10)
            except (pexpect.TIMEOUT, pexpect.EOF, OSError):
                pass
            child.close(force=True)
        if log:
            log.close()
        shutil.rmtree(work, ignore_errors=True)
    return status


def main():
    parser = argparse.ArgumentParser(description="Runs commands on RT-11 under simh.")
    parser.add_argument("--pack", required=True)
    parser.add_argument("--volume")
    parser.add_argument("--diskette")
    parser.add_argument("--date", default="24-DEC-90")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--deadline", type=float, default=100)
    parser.add_argument("--log")
    parser.add_argument("--probe", action="store_true")
    parser.add_argument("commands", nargs="*")
    args = parser.parse_args()
    lack = missing()
    if lack is None and not os.path.isfile(args.pack):
        lack = "the RT-11 pack " + args.pack
    if lack:
        say("missing: " + lack)
        return 2
    if args.probe:
        return 0
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
