#!/usr/bin/env python3
"""Writes a long random piano-sim session: clicks, drags, typing, the menu and its pages, tunes
started and stopped, pointer motion past every edge, and pauses, ending with Quit.

    gen_soak.py [--seed N] [--hours H] [--tunes DIR] > session.txt

With --tunes it also fills DIR (the directory to run the session in) with SND tunes: thirty short
random ones (two pages of the menu), a long one, an empty one, one with a long name and one with a
stray last byte.

Every tune is stopped on purpose (Esc, then a click above the keys), so the session always knows
which screen is up and never quits or opens the menu by accident.
"""
import argparse
import os
import random
import struct

# The piano screen.
KEYS = (2, 60, 317, 140)  # white and black keys
TUNES_AREA = (0, 141, 159, 199)
EXIT_AREA = (272, 176, 319, 199)
ABOVE_KEYS = (0, 0, 319, 59)  # nothing there; on the menu it is the first row of names
# The menu screen.
MORE = (0, 120, 159, 199)
# Less returns to the piano at once and a button still held there counts on it, so its part
# over ExitArea is left alone.
LESS = (160, 120, 271, 199)
CELL_W, CELL_H = 80, 24

EXTENDED = ["up", "down", "left", "right", "home", "end", "pgup", "pgdn", "ins", "del"] + [
    f"f{i}" for i in range(1, 11)
]
NAMED = ["enter", "backspace", "tab", "space", "esc"]
CLOSING_TUNE = 20.0  # seconds given to the farewell after Quit (it takes about 14)


class Session:
    def __init__(self, rng):
        self.rng = rng
        self.t = 0.0
        self.lines = []
        self.counts = {}

    def at(self, command, after=0.0):
        self.t += after
        self.lines.append(f"at {self.t:.3f} {command}")

    def point(self, area):
        x1, y1, x2, y2 = area
        return self.rng.randint(x1, x2), self.rng.randint(y1, y2)

    def click(self, area, hold=None, button="left"):
        x, y = self.point(area)
        self.at(f"move {x} {y}", 0.02)
        self.at(f"down {button}", 0.01)
        self.at(f"up {button}", hold if hold is not None else self.rng.uniform(0.02, 0.3))

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    # What a user does on the piano screen; each leaves the piano screen up and no button down.
    def play_key(self):
        self.count("key clicks")
        button = self.rng.choice(["left", "left", "left", "right", "middle"])
        self.click(KEYS, self.rng.uniform(0.02, 3.0), button)

    def drag(self):
        self.count("drags")
        x, y = self.point(KEYS)
        self.at(f"move {x} {y}", 0.02)
        self.at("down", 0.01)
        for _ in range(self.rng.randint(2, 30)):
            x, y = self.point(KEYS)
            self.at(f"move {x} {y}", self.rng.uniform(0.01, 0.4))
        self.at("up", self.rng.uniform(0.01, 0.3))

    def type_keys(self):
        self.count("typing")
        for _ in range(self.rng.randint(1, 20)):
            r = self.rng.random()
            if r < 0.6:
                # Printable text; "#" and spaces are typed too.
                n = self.rng.randint(1, 12)
                text = "".join(chr(self.rng.randint(0x20, 0x7E)) for _ in range(n)).rstrip()
                if text:
                    self.at(f"type {text}", self.rng.uniform(0.0, 0.5))
            elif r < 0.8:
                self.at(f"key {self.rng.choice(EXTENDED)}", self.rng.uniform(0.0, 0.5))
            elif r < 0.9:
                self.at(f"key {self.rng.choice(NAMED)}", self.rng.uniform(0.0, 0.5))
            else:
                # Any byte but Ctrl+C, which would end the program.
                b = self.rng.choice([c for c in range(256) if c != 0x03])
                self.at(f"key 0x{b:02X}", self.rng.uniform(0.0, 0.5))
        self.at("pointer", 0.2)

    def edges(self):
        self.count("edge motion")
        for _ in range(self.rng.randint(1, 8)):
            r = self.rng.random()
            if r < 0.5:
                x = self.rng.choice([-100000, -1, 0, 319, 320, 1000, 100000])
                y = self.rng.choice([-100000, -1, 0, 199, 200, 1000, 100000])
                self.at(f"move {x} {y}", self.rng.uniform(0.01, 0.3))
            else:
                dx = self.rng.choice([-2000000000, -5000, -1, 1, 5000, 2000000000])
                dy = self.rng.choice([-2000000000, -5000, -1, 1, 5000, 2000000000])
                self.at(f"mickeys {dx} {dy}", self.rng.uniform(0.01, 0.3))
        self.at("pointer", 0.1)

    def pause(self):
        self.count("pauses")
        self.t += self.rng.choice([1, 5, 30, 120, 300]) * self.rng.random()

    def menu(self):
        self.count("menu visits")
        self.click(TUNES_AREA)
        self.t += 0.5
        for _ in range(self.rng.choice([0, 0, 1, 1, 2, 5, 12])):
            self.count("pages turned")
            self.click(MORE)
            self.t += 0.3
        if self.rng.random() < 0.2:
            self.count("menu left by Less")
            self.click(LESS)
            self.t += 0.5
            return
        self.count("tunes started")
        col, row = self.rng.randint(0, 3), self.rng.randint(0, 4)
        self.click((col * CELL_W, row * CELL_H, col * CELL_W + CELL_W - 1, row * CELL_H + 23))
        self.t += self.rng.choice([0.5, 3, 10, 40, 90]) * self.rng.random() + 0.2
        if self.rng.random() < 0.3:
            self.type_keys()
        self.stop_tune()

    def stop_tune(self):
        # Esc stops a tune once it reaches the keys typed before it; the click stops it at once
        # and lands on nothing if the tune has already ended.
        self.at("key esc", 0.0)
        self.click(ABOVE_KEYS)
        self.t += 0.5

    def run(self, hours):
        self.at("down", 0.1)  # cuts the opening tune short
        self.at("up", 0.1)
        self.t += 0.5
        actions = [
            (self.play_key, 30),
            (self.drag, 10),
            (self.type_keys, 12),
            (self.edges, 4),
            (self.pause, 6),
            (self.menu, 10),
        ]
        funcs = [a for a, _ in actions]
        weights = [w for _, w in actions]
        while self.t < hours * 3600:
            self.rng.choices(funcs, weights)[0]()
        self.stop_tune()
        self.click(EXIT_AREA)
        self.at("end", CLOSING_TUNE)


def snd(rng, notes):
    records = b"".join(
        struct.pack("<hB", rng.choice([0, rng.randint(65, 4000)]), rng.randint(0, 6))
        for _ in range(notes)
    )
    return records + b"\xff\xff"


def write_tunes(directory, rng):
    files = {f"T{i:02d}.SND": snd(rng, rng.randint(1, 60)) for i in range(30)}
    files["LONGEST.SND"] = snd(rng, 5000)
    files["EMPTY.SND"] = b""
    files["a tune with a long name.snd"] = snd(rng, 20)
    files["STRAY.SND"] = snd(rng, 10)[:-2] + b"\x41"
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--hours", type=float, default=2.0)
    parser.add_argument("--tunes", metavar="DIR")
    args = parser.parse_args()
    if args.tunes:
        write_tunes(args.tunes, random.Random(args.seed))
    session = Session(random.Random(args.seed))
    session.run(args.hours)
    print(f"# soak session: seed {args.seed}, {args.hours} virtual hours")
    for what, n in sorted(session.counts.items()):
        print(f"# {what}: {n}")
    print("\n".join(session.lines))


if __name__ == "__main__":
    main()
