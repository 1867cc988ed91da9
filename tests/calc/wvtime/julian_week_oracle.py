#!/usr/bin/env python3
"""A small model of the Julian calendar (years 1 to 1581, a leap year every
fourth year): for every date, weekday (0 Sunday), ISO-rule week and year
(weeks from Monday, week 1 holding the year's first Thursday) and DATEPART
week (weeks from Sunday, week 1 holding 1 January)."""
import sys


def leap(y):
    return y % 4 == 0


def jdn(y, m, d):
    a = (14 - m) // 12
    yy = y + 4800 - a
    mm = m + 12 * a - 3
    return d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - 32083


def doy(y, m, d):
    return jdn(y, m, d) - jdn(y, 1, 1) + 1


lengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
out = []
for y in range(1, 1582):
    for m in range(1, 13):
        n = lengths[m - 1] + (1 if m == 2 and leap(y) else 0)
        for d in range(1, n + 1):
            j = jdn(y, m, d)
            wd = (j + 1) % 7
            iso_wd = (wd + 6) % 7  # 0 Monday
            thu = j - iso_wd + 3
            # the Julian year of that Thursday
            ty = y
            if thu < jdn(y, 1, 1):
                ty = y - 1
            elif thu >= jdn(y + 1, 1, 1):
                ty = y + 1
            week = (thu - jdn(ty, 1, 1)) // 7 + 1
            jan1 = (jdn(y, 1, 1) + 1) % 7
            dp = (doy(y, m, d) - 1 + jan1) // 7 + 1
            out.append("%d %d %d %d %d %d %d" % (y, m, d, wd, week, ty, dp))
sys.stdout.write("\n".join(out) + "\n")
