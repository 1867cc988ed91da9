#!/usr/bin/env python3
"""Casts to DEC, INT and DATE against Python's decimal and datetime.

DEC(p, s) results are the decimal rounded half up to s places, refused when
more than p - s integer digits remain; INT from a decimal rounds half away
from zero; DATE from an integer is that many days after 1900-01-01. Prints
every difference; fails on any."""
import datetime
import random
import subprocess
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 100
random.seed(20261214)


def dec_expect(text, p, s):
    q = Decimal(text).quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)
    digits = len(str(abs(q.to_integral_value(rounding="ROUND_DOWN"))).lstrip("0"))
    if digits > p - s:
        return None
    return q


def cases():
    out = []
    for t, p, s in [("1.005", 4, 2), ("-1.005", 4, 2), ("2.5", 2, 0), ("-2.5", 2, 0),
                    ("99.995", 5, 2), ("99.995", 4, 2), ("0.000", 3, 1), ("123456", 5, 0),
                    ("0.5", 1, 0), ("12345678901234567890.123", 38, 3)]:
        out.append(("t", p, s, t))
    for _ in range(400):
        p = random.randint(1, 38)
        s = random.randint(0, p)
        ip = random.randint(0, 20)
        fp = random.randint(0, 12)
        t = ("-" if random.random() < 0.4 else "") + \
            ("".join(random.choice("0123456789") for _ in range(ip)) or "0")
        if fp:
            t += "." + "".join(random.choice("0123456789") for _ in range(fp))
        out.append(("t", p, s, t))
    for _ in range(200):
        p = random.randint(1, 38)
        s = random.randint(0, min(p, 6))
        n = random.choice([0, 1, -1, 2**63 - 1, -2**63, random.randint(-10**12, 10**12)])
        out.append(("i", p, s, str(n)))
    for _ in range(300):
        ip = random.randint(0, 10)
        t = ("-" if random.random() < 0.5 else "") + str(random.randint(0, 10**ip)) + \
            random.choice(["", ".5", ".49", ".51", "." + str(random.randint(0, 999))])
        out.append(("n", 0, 0, t))
    # From the first Gregorian day (1582-10-15) on; earlier dates follow the
    # Julian calendar in the library, which Python's date does not.
    for n in [0, 1, -1, 36524, 365, -115860, 2958464, 2958465] + \
            [random.randint(-115860, 2958000) for _ in range(300)]:
        out.append(("d", 0, 0, str(n)))
    return out


def expect(form, p, s, operand):
    if form in "ti":
        q = dec_expect(operand, p, s)
        return None if q is None else q
    if form == "n":
        q = Decimal(operand).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        return None if abs(q) >= 2**31 and not q == -2**31 else int(q)
    try:
        return (datetime.date(1900, 1, 1) + datetime.timedelta(days=int(operand))).isoformat()
    except OverflowError:
        return None


def main():
    cs = cases()
    inp = "".join("%s %d %d %s\n" % c for c in cs)
    res = subprocess.run([sys.argv[1]], input=inp, capture_output=True, text=True, check=True)
    lines = res.stdout.splitlines()
    bad = 0
    for c, line in zip(cs, lines):
        code, val = line.split(" ", 1)
        want = expect(*c)
        ok = True
        if want is None:
            ok = int(code) < 0
        elif int(code) != 0:
            ok = False
        elif c[0] in "ti":
            ok = Decimal(val) == want
        elif c[0] == "n":
            ok = int(val) == want
        else:
            ok = val == want
        if not ok:
            bad += 1
            print("case %s: got %s, want %s" % (c, line, want))
    if len(lines) != len(cs):
        print("driver answered %d of %d" % (len(lines), len(cs)))
        bad += 1
    print("%d cases, %d differences" % (len(cs), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
