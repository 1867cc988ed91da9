#!/usr/bin/env python3
"""Python's weeks for every date from 1583-01-01 to 9999-12-31, one line a
date in order: weekday (0 Sunday), ISO year, ISO week, strftime %U, %W."""
import datetime
import sys

d = datetime.date(1583, 1, 1)
end = datetime.date(9999, 12, 31)
one = datetime.timedelta(days=1)
out = sys.stdout
buf = []
while True:
    iy, iw, iwd = d.isocalendar()
    buf.append("%d %d %d %s\n" % (iwd % 7, iy, iw, d.strftime("%U %W")))
    if len(buf) == 100000:
        out.write("".join(buf))
        buf = []
    if d == end:
        break
    d += one
out.write("".join(buf))
