#!/usr/bin/env python3
"""One demo script, run by the native Linux build and by the build for another
system (Windows under Wine, Linux ARM64 under qemu, Linux i386), each against
a fresh simulator, must end the same way.

    same_outcome.py LINUX_DIR OTHER_DIR START END [--lf]

Each folder holds what one run left: host.out (the console host's report),
register.log (what the simulator saw; register-2.log and so on when the script
drives several registers) and addin.log (the add-in's own log).
START and END (Unix seconds) span both runs. What differs between any two runs
is masked before the texts are compared: the simulator's port, the clock's
minutes and seconds, the fiscal signs (and the sizes of answers that hold one)
and request identifiers the simulator
and the add-in derive from the clock; the hour and the date too when the runs
straddle an hour. Everything else - texts in Russian, amounts, counters, dates,
the log's entries - must be equal. The other build's log must also have the
line ends of its system: "\\r\\n" (Windows), "\\n" with --lf (Linux).
"""
import difflib
import re
import sys
import time
from pathlib import Path

RULES = [
    (re.compile(r"^loaded .*?: class", re.M), "loaded <add-in>: class"),
    (re.compile(r"127\.0\.0\.1:\d+"), "127.0.0.1:<port>"),
    (re.compile(r'(externalId=|"(?:externalId|sessionId)":\s*"?|<sessionId>)\d+'), r"\1<id>"),
    # A repeat after a lost answer names the identifier (the simulator's log, the add-in's).
    (re.compile(r"((?:externalId|sessionId) |identifier )\d+"), r"\1<id>"),
    (re.compile(r"(FiscalSign=\"|FP |\"fiscalCode\":\s*\"?|<prop tag=\"1077\" value=\")\d+"),
     r"\1<fp>"),
    # The size of an answer that holds a fiscal sign, whose number of digits varies.
    (re.compile(r"(answer )\d+( bytes)"), r"\1<n>\2"),
    # Unix times of documents, as the 1.05 service sends them.
    (re.compile(r"\b1[6-9]\d{8}\b"), "<unix time>"),
]
CLOCK = re.compile(r"(?<!\d)(\d\d):\d\d:\d\d(?!\d)")
WHOLE_CLOCK = re.compile(r"(?<!\d)\d\d:\d\d:\d\d(?!\d)")
DATES = [re.compile(r"(?<!\d)\d{4}-\d\d-\d\d(?!\d)"), re.compile(r"(?<!\d)\d\d/\d\d/\d\d(?!\d)"),
         re.compile(r"\b[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d (<time>|\d\d:<mm:ss>) \d{4}\b")]


def normalised(text, same_hour):
    for pattern, replacement in RULES:
        text = pattern.sub(replacement, text)
    if same_hour:
        return CLOCK.sub(r"\1:<mm:ss>", text)
    text = WHOLE_CLOCK.sub("<time>", text)
    for pattern in DATES:
        text = pattern.sub("<date>", text)
    return text


def main(linux_dir, windows_dir, start, end, line_ends="--crlf"):
    first, last = time.localtime(int(start)), time.localtime(int(end))
    same_hour = first[:4] == last[:4]
    failed = False
    registers = sorted(p.name for p in Path(linux_dir).glob("register*.log"))
    for name in ["host.out", *registers, "addin.log"]:
        linux = (Path(linux_dir) / name).read_bytes()
        windows = (Path(windows_dir) / name).read_bytes()
        if name == "addin.log" and line_ends == "--lf":
            if b"\r" in windows:
                print("FAILED: the Linux log has a carriage return")
                failed = True
        elif name == "addin.log":
            lines = windows.split(b"\n")[:-1]
            if not lines or any(not line.endswith(b"\r") for line in lines):
                print("FAILED: the Windows log has lines that do not end with \\r\\n")
                failed = True
            windows = windows.replace(b"\r\n", b"\n")
        a = normalised(linux.decode("utf-8"), same_hour).splitlines()
        b = normalised(windows.decode("utf-8"), same_hour).splitlines()
        if a != b:
            failed = True
            print("FAILED: %s differs (native Linux ---, other +++):" % name)
            diff = difflib.unified_diff(a, b, "linux/" + name, "other/" + name, lineterm="", n=1)
            for i, line in enumerate(diff):
                if i == 60:
                    print("...")
                    break
                print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6) or sys.argv[5:] not in ([], ["--lf"], ["--crlf"]):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
