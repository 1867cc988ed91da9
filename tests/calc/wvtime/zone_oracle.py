#!/usr/bin/env python3
"""Python's view for the date/time comparison tests.

  pairs N SEED  N random zoned pairs: y mo d h mi s ns zone for each side,
                then the order of their instants (-1, 0, 1). Half the
                pairs are built equal as instants in different zones.
  regions       reads "name offset" lines on stdin and prints, for each,
                "name status": ok when the tz database knows the name and
                the offset was in force at some time in 2000-2024, missing
                when it does not know it, stale when the offset never was.
"""
import datetime
import random
import sys
import zoneinfo


def pairs(n, seed):
    rnd = random.Random(seed)
    out = []
    for i in range(n):
        za = rnd.choice([rnd.randint(-779, 840), 1000])
        zb = rnd.choice([rnd.randint(-779, 840), 1000])
        a = datetime.datetime(rnd.randint(1600, 9998), rnd.randint(1, 12), rnd.randint(1, 28),
                              rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59),
                              rnd.choice([0, rnd.randint(0, 999999)]))
        na = rnd.choice([a.microsecond * 1000, a.microsecond * 1000 + rnd.randint(0, 999)])
        ta = datetime.timezone(datetime.timedelta(minutes=480 if za == 1000 else za))
        ia = a.replace(tzinfo=ta)
        if i % 2 == 0:
            tb = datetime.timezone(datetime.timedelta(minutes=480 if zb == 1000 else zb))
            b = ia.astimezone(tb).replace(tzinfo=None)
            nb = na if rnd.random() < 0.8 else na + rnd.choice([-1, 1])
            nb = min(max(nb, 0), 999999999)
        else:
            b = a + datetime.timedelta(minutes=rnd.randint(-2000, 2000))
            nb = rnd.randint(0, 999999999)
        tb = datetime.timezone(datetime.timedelta(minutes=480 if zb == 1000 else zb))
        ib = b.replace(tzinfo=tb, microsecond=0)
        ia0 = ia.replace(microsecond=0)
        ka, kb = (ia0, na), (ib, nb)
        o = (ka > kb) - (ka < kb)
        out.append("%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d" %
                   (a.year, a.month, a.day, a.hour, a.minute, a.second, na, za,
                    b.year, b.month, b.day, b.hour, b.minute, b.second, nb, zb, o))
    print("\n".join(out))


def offsets_in_force(name):
    z = zoneinfo.ZoneInfo(name)
    seen = set()
    t = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc)
    end = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
    while t < end:
        seen.add(int(t.astimezone(z).utcoffset().total_seconds() // 60))
        t += datetime.timedelta(days=15)
    return seen


def regions():
    for line in sys.stdin:
        name, off = line.split()
        sign = -1 if off[0] == '-' else 1
        minutes = sign * (int(off[1:3]) * 60 + int(off[4:6]))
        try:
            seen = offsets_in_force(name)
        except (zoneinfo.ZoneInfoNotFoundError, ValueError):
            print(name, "missing")
            continue
        print(name, "ok" if minutes in seen else "stale")


if sys.argv[1] == "pairs":
    pairs(int(sys.argv[2]), int(sys.argv[3]))
else:
    regions()
