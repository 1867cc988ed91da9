#!/usr/bin/env python3
"""Random date/times from 1582-10-15 to 9999 with calendar.timegm's seconds
and toordinal() + 367 (y mo d h mi s us secs days), then random int32
seconds with their UTC date/time from timedelta (F secs y mo d h mi s)."""
import calendar
import datetime
import random
import sys

rnd = random.Random(int(sys.argv[2]))
lo = datetime.date(1582, 10, 15).toordinal()
hi = datetime.date(9999, 12, 31).toordinal()
for _ in range(int(sys.argv[1])):
    d = datetime.date.fromordinal(rnd.randint(lo, hi))
    t = datetime.datetime(d.year, d.month, d.day, rnd.randint(0, 23), rnd.randint(0, 59),
                          rnd.randint(0, 59), rnd.choice([0, rnd.randint(0, 999999)]))
    print("T", t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond,
          calendar.timegm(t.timetuple()), d.toordinal() + 367)
epoch = datetime.datetime(1970, 1, 1)
for _ in range(int(sys.argv[1])):
    s = rnd.randint(-2**31, 2**31 - 1)
    t = epoch + datetime.timedelta(seconds=s)
    print("F", s, t.year, t.month, t.day, t.hour, t.minute, t.second)
