#!/usr/bin/env python3
"""Writes the fibre detector's band-pass kernel files.

Each kernel is a zero-sum difference of two sampled Gaussians, centre positive:
    k(dx, dy) = G(sigma_c) - G(sigma_s),  G normalised to a sum of 1 over the window,
so a flat background gives 0 and a bright spot of about the fibre's size gives a strong
positive response. The detector negates the kernel when it reads it, turning fibres into
basins for the watershed.

File layout (plain text): the radius r on the first line, then (2r+1)^2 coefficients, one
kernel row per line from offset -r to +r, each row from column offset -r to +r.

  bp.dat   working pitch 4 pixels (do_zoom 0: the frame normalised to a pitch of 4)
  bp2.dat  working pitch 8 pixels (do_zoom 1: the normalised frame enlarged twice)

Usage: scripts/make_bandpass_kernels.py [output folder]   (default resources/etc/config)
"""

import math
import os
import sys

# (file, fibre pitch in working pixels)
KERNELS = [("bp.dat", 4.0), ("bp2.dat", 8.0)]


def gaussian(radius, sigma):
    w = [[math.exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma))
          for dx in range(-radius, radius + 1)] for dy in range(-radius, radius + 1)]
    total = sum(sum(row) for row in w)
    return [[v / total for v in row] for row in w]


def bandpass(pitch):
    # Centre a fifth of the pitch, surround two fifths: neighbours and slow
    # background changes cancel, pixel noise is smoothed.
    sigma_c = 0.2 * pitch
    sigma_s = 0.4 * pitch
    radius = int(math.ceil(3.0 * sigma_s))
    c = gaussian(radius, sigma_c)
    s = gaussian(radius, sigma_s)
    return radius, [[c[y][x] - s[y][x] for x in range(2 * radius + 1)] for y in range(2 * radius + 1)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "etc", "config")
    for name, pitch in KERNELS:
        radius, k = bandpass(pitch)
        with open(os.path.join(folder, name), "w") as f:
            f.write("%d\n" % radius)
            for row in k:
                f.write(" ".join("%.9e" % v for v in row) + "\n")


if __name__ == "__main__":
    main()
