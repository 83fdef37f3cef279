#!/usr/bin/env python3
"""Reads a packet message file back through the MultiMail offline reader (Debian's multimail).

    read-replies.py [--qwke] FOLDER ID CONFERENCE...

FOLDER holds ID.MSG as tolbrix wrote it. The script wraps it into a reply packet beside a minimal
QWK packet of the same board, whose CONTROL.DAT lists the CONFERENCE numbers (each named
"Conference N"), runs the reader in a pseudo-terminal of its own (tmux), opens the reply area and
reads every reply from the screen. All that the reader uses lives in FOLDER/reader. With --qwke
the packet is one of a board that speaks QWKE (it holds TOREADER.EXT): in its replies the reader
takes the QWKE lines at the top of a text for the addressee and the subject.

It prints "replies: N", then for each reply "reply: K", one "key: value" line each for its
subject, addressee, conference and private flag, and "line: ..." for each line of its text as
shown, UTF-8, without the trailing blanks that the screen does not keep. Exit status 0: read;
77: the reader or the terminal cannot be started here, with "skip: why"; anything else: "error:
what", followed by the last screen.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import zipfile

SKIP = 77
SCREEN_TIMEOUT = 30  # seconds for a screen to appear; generous, as the suite runs 8 tests at once
SETTLE_SECONDS = 0.1  # a screen counts as drawn when it is the same this much later
WIDTH = 80
HEIGHT = 130  # a whole message of 99 lines fits, with the reader's header and footer
CRLF = "\r\n"


class SkipRun(Exception):
    pass


class ReaderError(Exception):
    pass


def conferenceName(number):
    return f"Conference {number}"


def controlDat(packetId, conferences):
    lines = ["Test Board", "Testville", "000-000-0000", "Sysop", f"1,{packetId}",
             "01-01-2024,00:00:00", "Test User", "", "0", "0", str(len(conferences) - 1)]
    for number in conferences:
        lines += [str(number), conferenceName(number)]
    lines += ["HELLO", "NEWS", "GOODBYE"]
    return CRLF.join(lines) + CRLF


# The one place where a message file that tolbrix wrote becomes packets that a reader opens.
def wrapPackets(folder, packetId, conferences, qwke, packetDir, replyDir):
    with zipfile.ZipFile(os.path.join(packetDir, f"{packetId.lower()}.qwk"), "w") as qwk:
        qwk.writestr("CONTROL.DAT", controlDat(packetId, conferences))
        qwk.writestr("MESSAGES.DAT", "Produced by the test".ljust(128))  # one block: no message
        if qwke:
            # The reader takes a packet that holds it for one of a board that speaks QWKE; no
            # area is described in it, which leaves the areas as CONTROL.DAT gives them.
            qwk.writestr("TOREADER.EXT", "")
    # The reader finds the reply packet by its lower-case name.
    with zipfile.ZipFile(os.path.join(replyDir, f"{packetId.lower()}.rep"), "w") as rep:
        rep.write(os.path.join(folder, f"{packetId}.MSG"), f"{packetId}.MSG")


def writeConfiguration(home):
    for sub in ("down", "up", "save"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    settings = {
        "mmHomeDir": home,
        "TempDir": home,
        "PacketDir": os.path.join(home, "down"),
        "ReplyDir": os.path.join(home, "up"),
        "SaveDir": os.path.join(home, "save"),
        "UseColors": "No",  # the set flags then differ by reverse video alone
        "BackFill": "No",
        "Charset": "Latin-1",  # the reader's default on Unix, written out so that it stays
        "LetterSort": "Number",  # replies in the order of the packet
        "LetterMode": "All",
        "AreaMode": "Active",
        "ClockMode": "Off",  # nothing on the screen changes while it is read
        "UseLynxNav": "No",
    }
    with open(os.path.join(home, ".mmailrc"), "w") as rc:
        rc.writelines(f"{key}: {value}\n" for key, value in settings.items())


class Terminal:
    """A tmux server on a socket of its own, with one pane."""

    def __init__(self, socket):
        self.socket = socket
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *arguments],
                              env=self.env, capture_output=True, text=True, errors="replace",
                              timeout=SCREEN_TIMEOUT)

    def start(self, command, env):
        options = [word for key, value in env.items() for word in ("-e", f"{key}={value}")]
        started = self.tmux("new-session", "-d", "-x", str(WIDTH), "-y", str(HEIGHT), *options,
                            command, ";", "set-option", "remain-on-exit", "on")
        if started.returncode != 0:
            raise SkipRun(f"tmux cannot start a session (status {started.returncode}): "
                          f"{started.stderr.strip()}")

    def send(self, key):
        self.tmux("send-keys", key)

    def screen(self, attributes=False):
        captured = self.tmux("capture-pane", "-p", *(["-e"] if attributes else []))
        return captured.stdout.split("\n")

    def readerEnded(self):
        return self.tmux("display-message", "-p", "#{pane_dead}").stdout.strip() == "1"

    def waitFor(self, pattern):
        """The screen once it shows `pattern` and has stopped changing: the reader may be caught
        halfway through drawing it."""
        deadline = time.monotonic() + SCREEN_TIMEOUT
        previous = None
        while True:
            lines = self.screen()
            if lines == previous and any(re.search(pattern, line) for line in lines):
                return lines
            if self.readerEnded():
                raise ReaderError(f"the reader ended before a screen with /{pattern}/")
            if time.monotonic() > deadline:
                raise ReaderError(f"no screen with /{pattern}/ after {SCREEN_TIMEOUT} s")
            previous = lines
            time.sleep(SETTLE_SECONDS)

    def waitForEnd(self):
        deadline = time.monotonic() + SCREEN_TIMEOUT
        while not self.readerEnded():
            if time.monotonic() > deadline:
                raise ReaderError(f"the reader still ran {SCREEN_TIMEOUT} s after Ctrl-X")
            time.sleep(SETTLE_SECONDS)

    def stop(self):
        self.tmux("kill-server")


def reverseVideoAt(line, word):
    """Whether `word` in a line captured with its attributes is shown in reverse video."""
    reverse = False
    at = 0
    for match in re.finditer(r"\x1b\[([0-9;]*)m", line):
        if word in line[at:match.start()]:
            return reverse
        for code in (match.group(1) or "0").split(";"):
            if code in ("0", "27"):
                reverse = False
            elif code == "7":
                reverse = True
        at = match.end()
    if word in line[at:]:
        return reverse
    raise ReaderError(f"no {word} in {line!r}")


def fieldAfter(lines, label):
    for line in lines:
        match = re.match(rf"\s*{label}: (.*)", line)
        if match:
            return match.group(1)
    raise ReaderError(f"no {label} line")


def readLetter(terminal, number, count, conferences):
    lines = terminal.waitFor(rf"Msg#: {number} \({number} of {count}\)")
    header = next(i for i, line in enumerate(lines) if re.match(r"\s*Msg#:", line))
    total = int(re.search(r"Line:\s*\d+/(\d+)", lines[header + 1]).group(1))
    first = header + 5  # after Msg#, From, To, Subj and a blank line
    if first + total >= HEIGHT - 1:
        raise ReaderError(f"reply {number} has {total} lines, more than the window shows")
    status = next(line for line in terminal.screen(attributes=True) if "Stat:" in line)
    status = status.split("Stat:", 1)[1]  # the flags, each in reverse video when set
    area = re.search(r"REPLY in: (.*?)\s{2,}", lines[HEIGHT - 1] + "  ").group(1)
    numbers = {conferenceName(n): str(n) for n in conferences}
    report = [f"reply: {number}",
              f"subject: {fieldAfter(lines, 'Subj').strip()}",
              f"to: {fieldAfter(lines, 'To').split('Stat:')[0].strip()}",
              f"conference: {numbers.get(area, 'not listed: ' + area)}",
              f"private: {'yes' if reverseVideoAt(status, 'Pvt') else 'no'}"]
    return report + [f"line: {line.rstrip()}" for line in lines[first:first + total]]


# Every key that goes to the reader is sent here.
def readReplies(terminal, conferences):
    # A configuration file without the reader's version line makes it offer to edit the file.
    screen = terminal.waitFor(r"Edit \.mmailrc now\?|Existing replies found")
    if any("Edit .mmailrc now?" in line for line in screen):
        terminal.send("n")  # no, go on with the settings written
        terminal.send("Enter")  # the answer is read as a line
        terminal.waitFor(r"Existing replies found")
    # The reply packet beside the packet is announced in a box: [Save] Kill.
    terminal.send("Enter")  # the highlighted [Save] keeps the replies (Kill would delete them)
    replyRow = r"REPLY\s+Letters written by you\s+(\S+)"  # the total, "." for none
    areas = terminal.waitFor(replyRow)
    total = next(match.group(1) for match in map(lambda line: re.search(replyRow, line), areas)
                 if match)
    count = int(total) if total.isdigit() else 0
    report = [f"replies: {count}"]
    if count > 0:
        terminal.send("Home")  # the reply area, the top row of the area list
        terminal.send("Enter")  # opens it: the list of the replies
        terminal.waitFor(r"in Letters written by you")
        terminal.send("Home")  # the first reply
        terminal.send("Enter")  # shows it in the letter window
        for number in range(1, count + 1):
            if number > 1:
                terminal.send("Right")  # the next reply
            report += readLetter(terminal, number, count, conferences)
    terminal.send("C-x")  # Ctrl-X ends the reader from any screen; nothing was changed to save
    terminal.waitForEnd()
    return report


def main():
    arguments = sys.argv[1:]
    qwke = arguments[:1] == ["--qwke"]
    if qwke:
        arguments = arguments[1:]
    if len(arguments) < 3:
        sys.exit("usage: read-replies.py [--qwke] FOLDER ID CONFERENCE...")
    folder, packetId = os.path.abspath(arguments[0]), arguments[1]
    conferences = [int(n) for n in arguments[2:]]
    # On Unix the reader writes Latin-1 to the terminal, turned from code page 437; tmux shows
    # UTF-8 alone, so luit stands between them as the Latin-1 terminal. unzip opens the packets.
    for tool, package in (("mm", "multimail"), ("tmux", "tmux"), ("luit", "x11-utils"),
                          ("unzip", "unzip")):
        if shutil.which(tool) is None:
            print(f"skip: {tool} is not installed (Debian's {package})")
            return SKIP

    home = os.path.join(folder, "reader")
    writeConfiguration(home)
    wrapPackets(folder, packetId, conferences, qwke, os.path.join(home, "down"),
                os.path.join(home, "up"))
    terminal = Terminal(os.path.join(home, "tmux.socket"))
    try:
        qwk = os.path.join(home, "down", f"{packetId.lower()}.qwk")
        terminal.start(f"luit -encoding ISO8859-1 -- mm {shlex.quote(qwk)}",
                       {"HOME": home, "MMAIL": home, "LC_ALL": "C"})
        print("\n".join(readReplies(terminal, conferences)))
        return 0
    except SkipRun as skip:
        print(f"skip: {skip}")
        return SKIP
    except (ReaderError, StopIteration, AttributeError, ValueError,
            subprocess.TimeoutExpired) as error:
        print(f"error: {error!r}")
        try:
            print("\n".join(terminal.screen()).rstrip())
        except subprocess.TimeoutExpired:
            print("(tmux shows no screen)")
        return 1
    finally:
        terminal.stop()


if __name__ == "__main__":
    sys.exit(main())
