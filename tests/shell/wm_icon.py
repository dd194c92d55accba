#!/usr/bin/env python3
"""Checks a window's icon as docks read it: the _NET_WM_ICON property (xprop -notype -f
_NET_WM_ICON 32c -len 100000000 _NET_WM_ICON, on standard input) holds images of width, height and ARGB
pixels. Each must equal, pixel for pixel, the expected image of its size: with a theme folder,
that folder's WxH/apps/NAME.png; with a PNG file, that file. Prints the sizes found.
Usage: wm_icon.py (--theme DIR NAME | --file PNG)"""
import subprocess
import sys


def rgba(path):
    """The PNG's width, height and pixels as 8-bit RGBA, read by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    w, h = map(int, size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return w, h, raw


def images(text):
    head, sep, values = text.partition("=")
    if not sep:
        sys.exit("wm_icon: the window has no _NET_WM_ICON: " + text.strip())
    cards = [int(v) for v in values.replace("\n", " ").split(",") if v.strip()]
    out, i = [], 0
    while i + 2 <= len(cards):
        w, h = cards[i], cards[i + 1]
        out.append((w, h, cards[i + 2 : i + 2 + w * h]))
        i += 2 + w * h
    return out


def main():
    got = images(sys.stdin.read())
    if not got:
        sys.exit("wm_icon: _NET_WM_ICON holds no image")
    for w, h, argb in got:
        if sys.argv[1] == "--theme":
            path = f"{sys.argv[2]}/{w}x{h}/apps/{sys.argv[3]}.png"
        else:
            path = sys.argv[2]
        ew, eh, raw = rgba(path)
        if (ew, eh) != (w, h):
            sys.exit(f"wm_icon: the window's {w}x{h} icon has no counterpart ({path} is {ew}x{eh})")
        want = [(raw[k + 3] << 24) | (raw[k] << 16) | (raw[k + 1] << 8) | raw[k + 2] for k in range(0, len(raw), 4)]
        # Fully transparent pixels carry no colour.
        differ = sum(1 for a, b in zip(argb, want) if a != b and (a >> 24 or b >> 24))
        if len(argb) != len(want) or differ:
            sys.exit(f"wm_icon: the window's {w}x{h} icon differs from {path} in {differ} pixels")
    print(" ".join(f"{w}x{h}" for w, h, _ in got))


if __name__ == "__main__":
    main()
