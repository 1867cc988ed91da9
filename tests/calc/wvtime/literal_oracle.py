#!/usr/bin/env python3
"""Random date/time texts that both this reader and datetime.fromisoformat
accept, with Python's fields: text|y mo d h mi s us zone_minutes_or_1000."""
import datetime
import random
import sys

rnd = random.Random(int(sys.argv[2]))
lo = datetime.date(1583, 1, 1).toordinal()
hi = datetime.date(9999, 12, 31).toordinal()
for _ in range(int(sys.argv[1])):
    d = datetime.date.fromordinal(rnd.randint(lo, hi))
    text = d.isoformat()
    h, mi, s, us = rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59), 0
    form = rnd.randint(0, 4)
    if form >= 1:
        text += rnd.choice([" ", "T"]) + "%02d:%02d" % (h, mi)
    else:
        h = mi = 0
    if form >= 2:
        text += ":%02d" % s
    else:
        s = 0
    if form >= 3:
        digits = rnd.choice([3, 6])
        us = rnd.randint(0, 10 ** digits - 1)
        text += "." + str(us).zfill(digits)
        us *= 10 ** (6 - digits)
    zone = 1000
    # The reader takes a zone only after the seconds.
    if form == 4 or (form >= 2 and rnd.random() < 0.3):
        zone = rnd.randint(-51, 56) * 15
        sign = "-" if zone < 0 else "+"
        text += "%s%02d:%02d" % (sign, abs(zone) // 60, abs(zone) % 60)
    p = datetime.datetime.fromisoformat(text)
    z = 1000 if p.tzinfo is None else int(p.utcoffset().total_seconds() // 60)
    print("%s|%d %d %d %d %d %d %d %d" % (text, p.year, p.month, p.day, p.hour, p.minute,
                                          p.second, p.microsecond, z))
