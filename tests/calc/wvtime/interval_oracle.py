#!/usr/bin/env python3
"""Oracle of the interval and default-text tests. Reads one case a line
from stdin and writes one answer a line, computed with Python's datetime,
time.strftime and decimal only.

  text Y M D h m s ns p      -> DATETIME default text at p digits (-1: all)
  round Y M D h m s ns p     -> the value rounded half up to p digits
  ym Y M D h m s years months keep   -> date plus a year-month interval
  dt Y M D h m s us days hours mins secs us -> date plus a day-time interval
  cast days hours mins secs us kind frac -> the value rounded to the kind's
                                            last field and split by it
  castym years months -> the months rounded half up to whole years
Answers are fields separated by spaces, or ERR.
"""
import calendar
import datetime
import sys
from decimal import Decimal, ROUND_HALF_UP

US = {"day": 86400 * 10**6, "hour": 3600 * 10**6, "minute": 60 * 10**6}


def text(a):
    y, mo, d, h, mi, s, ns, p = a
    base = datetime.datetime(y, mo, d, h, mi, s).strftime("%Y-%m-%d %H:%M:%S")
    digits = "%09d" % ns
    if p == -1:
        frac = digits.rstrip("0")
        return base + ("." + frac if frac else "")
    return base + ("." + digits[:p] if p else "")


def round_(a):
    y, mo, d, h, mi, s, ns, p = a
    q = Decimal(ns).scaleb(-9).quantize(Decimal(1).scaleb(-min(p, 9)), rounding=ROUND_HALF_UP)
    ns2 = int(q.scaleb(9))
    t = datetime.datetime(y, mo, d, h, mi, s)
    if ns2 >= 10**9:
        ns2 -= 10**9
        try:
            t += datetime.timedelta(seconds=1)
        except OverflowError:
            return "ERR"
    return "%d %d %d %d %d %d %d" % (t.year, t.month, t.day, t.hour, t.minute, t.second, ns2)


def ym(a):
    y, mo, d, h, mi, s, years, months, keep = a
    total = y * 12 + (mo - 1) + years * 12 + months
    ny, nm = divmod(total, 12)
    nm += 1
    if not 1 <= ny <= 9999:
        return "ERR"
    last = calendar.monthrange(ny, nm)[1]
    if keep and d == calendar.monthrange(y, mo)[1]:
        nd = last
    else:
        nd = min(d, last)
    return "%d %d %d %d %d %d" % (ny, nm, nd, h, mi, s)


def dt(a):
    y, mo, d, h, mi, s, us, dd, hh, mm, ss, uu = a
    t = datetime.datetime(y, mo, d, h, mi, s, us)
    try:
        t += datetime.timedelta(days=dd, hours=hh, minutes=mm, seconds=ss, microseconds=uu)
    except OverflowError:
        return "ERR"
    return "%d %d %d %d %d %d %d" % (t.year, t.month, t.day, t.hour, t.minute, t.second,
                                      t.microsecond)


def cast(a):
    days, hours, mins, secs, us, kind, frac = a
    total = (((days * 24 + hours) * 60 + mins) * 60 + secs) * 10**6 + us
    if kind in (3, 4, 5):
        unit = [US["day"], US["hour"], US["minute"]][kind - 3]
    elif kind in (7, 8):
        unit = [US["hour"], US["minute"]][kind - 7]
    elif kind == 10:
        unit = US["minute"]
    else:
        unit = 10 ** (6 - frac)
    sign = -1 if total < 0 else 1
    r = int((Decimal(abs(total)) / unit).quantize(Decimal(1), rounding=ROUND_HALF_UP)) * unit
    # Split by the target's leading field.
    lead = {3: 0, 4: 0, 5: 0, 6: 0, 7: 1, 8: 1, 9: 1, 10: 2, 11: 2, 12: 3}[kind]
    f_us = r % 10**6
    secs_all = r // 10**6
    parts = [secs_all // 86400, secs_all // 3600 % 24, secs_all // 60 % 60, secs_all % 60]
    if lead >= 1:
        parts[1] = secs_all // 3600
        parts[0] = 0
    if lead >= 2:
        parts[2] = secs_all // 60
        parts[1] = 0
    if lead >= 3:
        parts[3] = secs_all
        parts[2] = 0
    return " ".join(str(sign * v) for v in parts + [f_us])


def castym(a):
    years, months = a
    total = years * 12 + months
    sign = -1 if total < 0 else 1
    y = int((Decimal(abs(total)) / 12).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    return str(sign * y)


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        args = [int(x) for x in f[1:]]
        out.append({"text": text, "round": round_, "ym": ym, "dt": dt, "cast": cast, "castym": castym}[f[0]](args))
    sys.stdout.write("\n".join(out) + "\n")


main()
