#!/usr/bin/env python3
"""Oracles of the SQL date functions, one line a case.

names: y m d, strftime %A and %B in the C locale, for every day of a few
  years and for random dates from 1583 to 9999.
months: y1 m1 d1 y2 m2 d2 and MONTHS_BETWEEN by its definition (whole months
  apart, plus the day difference over 31 unless the days are equal or both
  last days of their months) as %.15g, the text a double of it becomes.
weeks: y1 m1 d1 y2 m2 d2 and the Sunday-started weeks from the second date
  to the first: (days apart + weekday of the second - weekday of the first)
  / 7, cut toward zero, 0 for the same day.
filetime PATH: the status-change and modification times of the file as
  local Y M D H M S each, by os.stat and time.localtime.
"""
import calendar
import datetime
import locale
import os
import random
import sys
import time


def rand_date(rng):
    y = rng.randint(1583, 9999)
    m = rng.randint(1, 12)
    return datetime.date(y, m, rng.randint(1, calendar.monthrange(y, m)[1]))


def near_pairs(rng, n):
    """Pairs a few days to a few years apart, and month ends, which the
    formulas treat apart."""
    out = []
    for i in range(n):
        a = rand_date(rng)
        kind = i % 4
        if kind == 0:
            b = rand_date(rng)
        elif kind == 1:
            b = a + datetime.timedelta(days=rng.randint(-30, 30))
        elif kind == 2:
            b = a + datetime.timedelta(days=rng.randint(-800, 800))
        else:
            # Both on the last day, or one of them.
            y, m = a.year, a.month
            a = datetime.date(y, m, calendar.monthrange(y, m)[1])
            y2 = min(9999, max(1583, y + rng.randint(-2, 2)))
            m2 = rng.randint(1, 12)
            last = calendar.monthrange(y2, m2)[1]
            b = datetime.date(y2, m2, rng.choice([last, rng.randint(1, last)]))
        if datetime.date(1583, 1, 1) <= b <= datetime.date(9999, 12, 31):
            out.append((a, b))
    return out


def weekday(d):
    return d.isoweekday() % 7  # 0 Sunday


def main():
    what = sys.argv[1]
    rng = random.Random(7122)
    w = sys.stdout.write
    if what == "names":
        locale.setlocale(locale.LC_TIME, "C")
        d = datetime.date(2023, 12, 1)
        while d < datetime.date(2025, 2, 1):
            w("%d %d %d %s %s\n" % (d.year, d.month, d.day, d.strftime("%A"), d.strftime("%B")))
            d += datetime.timedelta(days=1)
        for _ in range(3000):
            d = rand_date(rng)
            w("%d %d %d %s %s\n" % (d.year, d.month, d.day, d.strftime("%A"), d.strftime("%B")))
    elif what == "months":
        for a, b in near_pairs(rng, 4000):
            x = float((a.year * 12 + a.month) - (b.year * 12 + b.month))
            a_end = a.day == calendar.monthrange(a.year, a.month)[1]
            b_end = b.day == calendar.monthrange(b.year, b.month)[1]
            if a.day != b.day and not (a_end and b_end):
                x += (a.day - b.day) / 31.0
            w("%d %d %d %d %d %d %.15g\n" % (a.year, a.month, a.day, b.year, b.month, b.day, x))
    elif what == "weeks":
        for a, b in near_pairs(rng, 4000):
            d = a.toordinal() - b.toordinal()
            n = 0
            if d != 0:
                t = d + weekday(b) - weekday(a)
                n = abs(t) // 7 * (1 if t >= 0 else -1)
            w("%d %d %d %d %d %d %d\n" % (a.year, a.month, a.day, b.year, b.month, b.day, n))
    elif what == "filetime":
        st = os.stat(sys.argv[2])
        for t in (st.st_ctime, st.st_mtime):
            lt = time.localtime(int(t))
            w("%d %d %d %d %d %d\n" % lt[:6])
    else:
        sys.exit("unknown oracle " + what)


main()
