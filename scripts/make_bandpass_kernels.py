#!/usr/bin/env python3
"""Writes the fibre detector's band-pass kernel files.

Each kernel is a zero-sum difference of two sampled Gaussians, centre positive:
    k(dx, dy) = G(sigma_c) - G(sigma_s),  G normalised to a sum of 1 over the window,
so a flat background gives 0 and a bright spot of about the fibre's size gives a strong
positive response. The detector negates the kernel when it reads it, turning fibres into
basins for the watershed.

File layout (plain text): the radius r on the first line, then (2r+1)^2 coefficients, one
kernel row per line from offset -r to +r, each row from column offset -r to +r.

  bp.dat   working pitch 7.43 pixels (do_zoom 0): the standard calibration normalises every
           frame to 47.786667 working pixels per fibre, a hexagonal cell of pitch
           sqrt(2 * 47.786667 / sqrt(3)) = 7.428 pixels
  bp2.dat  working pitch 14.86 pixels (do_zoom 1: the normalised frame enlarged twice),
           surround 0.3 pitch: with the 0.4 of bp.dat, spots of sigma about 0.3 pitch
           merge with a neighbour at this size

Usage: scripts/make_bandpass_kernels.py [output folder]   (default resources/etc/config)
"""

import math
import os
import sys

# Working pixels per fibre of the standard calibration's normalisation.
PIXELS_PER_FIBRE = 47.786667
WORKING_PITCH = math.sqrt(2.0 * PIXELS_PER_FIBRE / math.sqrt(3.0))

# (file, fibre pitch in working pixels, surround sigma over the pitch)
KERNELS = [("bp.dat", WORKING_PITCH, 0.4), ("bp2.dat", 2.0 * WORKING_PITCH, 0.3)]


def gaussian(radius, sigma):
    w = [[math.exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma))
          for dx in range(-radius, radius + 1)] for dy in range(-radius, radius + 1)]
    total = sum(sum(row) for row in w)
    return [[v / total for v in row] for row in w]


def bandpass(pitch, surround):
    # Centre 0.15 pitch, surround 0.4 pitch (bp.dat): neighbours and slow background changes
    # cancel, pixel noise is smoothed. Chosen among six settings at the working pitch on
    # synthetic bundles of pitch 4, 6 and 9 (dark gaps), 16- and 8-bit, through the
    # standard calibration.
    sigma_c = 0.15 * pitch
    sigma_s = surround * pitch
    radius = int(math.ceil(3.0 * sigma_s))
    c = gaussian(radius, sigma_c)
    s = gaussian(radius, sigma_s)
    return radius, [[c[y][x] - s[y][x] for x in range(2 * radius + 1)] for y in range(2 * radius + 1)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "etc", "config")
    for name, pitch, surround in KERNELS:
        radius, k = bandpass(pitch, surround)
        with open(os.path.join(folder, name), "w") as f:
            f.write("%d\n" % radius)
            for row in k:
                f.write(" ".join("%.9e" % v for v in row) + "\n")


if __name__ == "__main__":
    main()
