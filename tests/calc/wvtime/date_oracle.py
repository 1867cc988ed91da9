#!/usr/bin/env python3
"""Prints, for every month from 1582-10-15 to 9999-12-31, Python's view of
it: year, month, its first day (15 for October 1582), that day's proleptic
Gregorian ordinal, its weekday (0 Sunday) and the month's last day."""
import calendar
import datetime
import sys

out = []
for y in range(1582, 10000):
    for m in range(1, 13):
        if (y, m) < (1582, 10):
            continue
        first = 15 if (y, m) == (1582, 10) else 1
        d = datetime.date(y, m, first)
        last = calendar.monthrange(y, m)[1]
        out.append("%d %d %d %d %d %d" % (y, m, first, d.toordinal(), d.isoweekday() % 7, last))
sys.stdout.write("\n".join(out) + "\n")
