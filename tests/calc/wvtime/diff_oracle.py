#!/usr/bin/env python3
"""Random pairs of date/times from 1583 to 9999 with Python's distances:
  a(y mo d h mi s us) b(y mo d h mi s us) days sundays wd wh wmi ws wms wus
days: b's date minus a's; sundays: Sundays in (a's date, b's date], signed;
wd..wus: whole days, hours, minutes, seconds, milliseconds, microseconds
elapsed from a to b, truncated toward zero."""
import datetime
import random
import sys

rnd = random.Random(int(sys.argv[2]))
lo = datetime.date(1583, 1, 1).toordinal()
hi = datetime.date(9999, 12, 31).toordinal()


def rand_dt(near=None):
    if near is None:
        day = datetime.date.fromordinal(rnd.randint(lo, hi))
    else:
        o = near.toordinal() + rnd.choice([0, 0, rnd.randint(-10, 10), rnd.randint(-800, 800)])
        day = datetime.date.fromordinal(min(max(o, lo), hi))
    return datetime.datetime(day.year, day.month, day.day, rnd.randint(0, 23), rnd.randint(0, 59),
                             rnd.randint(0, 59), rnd.choice([0, 500000, rnd.randint(0, 999999)]))


def trunc(n, d):
    q = abs(n) // d
    return q if n >= 0 else -q


for _ in range(int(sys.argv[1])):
    a = rand_dt()
    b = rand_dt(a.date()) if rnd.random() < 0.7 else rand_dt()
    days = b.toordinal() - a.toordinal()
    sa = a.toordinal() - a.isoweekday() % 7
    sb = b.toordinal() - b.isoweekday() % 7
    sundays = (sb - sa) // 7
    td = b - a
    us = (td.days * 86400 + td.seconds) * 1000000 + td.microseconds
    print(a.year, a.month, a.day, a.hour, a.minute, a.second, a.microsecond,
          b.year, b.month, b.day, b.hour, b.minute, b.second, b.microsecond,
          days, sundays, trunc(us, 86400000000), trunc(us, 3600000000), trunc(us, 60000000),
          trunc(us, 1000000), trunc(us, 1000), us)
