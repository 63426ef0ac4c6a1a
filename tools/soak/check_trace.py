#!/usr/bin/env python3
"""Checks a soak session's trace: time never runs backwards, the speaker is heard in every
window of WINDOW seconds up to the Quit, and the program ends by itself with status 0.

    check_trace.py TRACE [--window SECONDS]
"""
import argparse
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace")
    parser.add_argument("--window", type=float, default=600.0)
    args = parser.parse_args()

    last_time, notes, quiet_windows, last_line = 0.0, 0, [], ""
    heard = set()
    with open(args.trace, encoding="latin-1") as f:
        for line in f:
            time, _, event = line.rstrip("\n").partition(" ")
            t = float(time)
            if t < last_time:
                sys.exit(f"time runs backwards: {line.strip()}")
            last_time, last_line = t, event
            if event.startswith("speaker on"):
                notes += 1
                heard.add(int(t // args.window))
    if last_line != "exit 0":
        sys.exit(f"the program did not end by itself: last line '{last_line}'")
    # The final window is the closing tune's.
    for w in range(int(last_time // args.window)):
        if w not in heard:
            quiet_windows.append(w)
    if quiet_windows:
        spans = ", ".join(f"{w * args.window:.0f}s" for w in quiet_windows[:10])
        sys.exit(f"no note in the window(s) starting at {spans}")
    print(f"trace ok: {last_time / 3600:.2f} virtual hours, {notes} notes, exit 0")


if __name__ == "__main__":
    main()
