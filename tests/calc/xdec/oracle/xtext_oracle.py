#!/usr/bin/env python3
"""Decimal text, integers, fitting and powers against Python's decimal;
hexadecimal and base64 text against binascii and base64.

Random cases over the whole range go to the library's driver in one run.
The expected answers:

- canonical text: format(d, 'f') without trailing fraction zeros, rounded
  half up (ROUND_HALF_UP is half away from zero) to the places that fit the
  limit;
- integers: ROUND_HALF_UP and ROUND_DOWN to integral, with the int64 and
  int32 ranges;
- fitting to (p, s): quantize half up, the integer-digit limit p - s;
  FLOAT(b): floor(b * 0.30103) + 1 significant digits;
- powers: the library's own squarings replayed, each product rounded half up
  to the working length (40 significant digits when the first base-100 digit
  has two decimal digits, else 39; 38 at working length 20), small integer
  bases exact while the product fits an int64. So the expected power is not
  always the correctly rounded one (13^77 is not).

Usage: xtext_oracle.py DRIVER [SEED]
"""
import base64
import binascii
import random
import subprocess
import sys
from decimal import ROUND_DOWN, ROUND_HALF_UP, Context, Decimal, setcontext

EXACT = Context(prec=600, Emin=-100000, Emax=100000, rounding=ROUND_HALF_UP)
setcontext(EXACT)
OVERFLOW = -6102
INT64_MAX = 2**63 - 1


class Overflow(Exception):
    pass


def weight(v):
    return v.adjusted() // 2


def round_working(v, L):
    if v == 0:
        return Decimal(0)
    keep = 38 if L == 20 else (40 if v.adjusted() % 2 == 1 else 39)
    unit = Decimal(1).scaleb(v.adjusted() - keep + 1)
    return v.quantize(unit, rounding=ROUND_HALF_UP)


def in_range(v):
    if v != 0 and not -64 <= weight(v) <= 61:
        raise Overflow()
    return v


def mul(a, b, L):
    return in_range(round_working(a * b, L))


def plain(d):
    if d == 0:
        return "0"
    s = format(d, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def int_digits(d):
    d = abs(d)
    return d.adjusted() + 1 if d >= 1 else 0


def canon(d, limit):
    t = plain(d)
    if len(t) <= limit:
        return (0, t)
    i = len(t.split(".")[0])
    if limit < i:
        return (-6111, None)
    places = 0 if limit == i else limit - i - 1
    r = d.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
    t = plain(r)
    if len(t) > limit:
        return (OVERFLOW, None)
    return (0, t)


def get_int(d, lo, hi):
    q = int(d.to_integral_value(rounding=ROUND_HALF_UP))
    return (0, q) if lo <= q <= hi else (OVERFLOW, 0)


def get_directly(d):
    q = int(d.to_integral_value(rounding=ROUND_DOWN))
    sign = "-" if d < 0 else "+"
    if q > INT64_MAX:
        return (-6164, 0, sign)
    if q < -INT64_MAX - 1:
        return (-6165, 0, sign)
    return (114 if q != d else 0, q, sign)


def extd_seq(d):
    a = abs(d)
    h = int(a // 10**18)
    if h > INT64_MAX:
        return (-6164, 0, 0)
    l = int((a % 10**18).to_integral_value(rounding=ROUND_HALF_UP))
    if l == 10**18:
        h, l = h + 1, 0
    if h >= 2**60:
        return (OVERFLOW, 0, 0)
    return (0, h | (2**63 if d < 0 else 0), l)


def float_round(d, b):
    digits = int(b * 0.30103)
    if d == 0:
        return d
    return d.quantize(Decimal(1).scaleb(d.adjusted() - digits), rounding=ROUND_HALF_UP)


def scale_of(d):
    t = plain(abs(d))
    return len(t.split(".")[1]) if "." in t else 0


def fmt(d, p, s):
    """(fits, code, format code, value after)"""
    if d == 0 or (p == 0 and s == 0):
        return (1, 0, 0, d)
    if s == 129:
        digits = int(p * 0.30103)
        sig = len(plain(abs(d)).replace(".", "").strip("0"))
        if sig <= digits + 1:
            return (1, 0, 0, d)
        return (0, 0, 0, float_round(d, p))
    if p == 0:
        if s >= scale_of(d):
            return (1, 0, 0, d)
        return (0, 0, 0, d.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP))
    room = p - s if p >= s else 2**32 + p - s
    if int_digits(d) > room:
        return (0, OVERFLOW, OVERFLOW, d)
    if s >= scale_of(d):
        return (1, 0, 0, d)
    r = d.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)
    if int_digits(r) > room:
        return (0, 0, OVERFLOW, d)
    return (0, 0, 0, r)


def constructor(d, p, s):
    """xdec_from_char_with_len_prec2 of the text of d."""
    if s == 129:
        return (0, float_round(d, p))
    if d != 0 and p != 0 and s != 0 and int_digits(d) > p - s:
        return (-6108, None)
    fits, code, fcode, after = fmt(d, p, s)
    return (fcode, after if fcode == 0 else None)


def trunc(d, n):
    return d.quantize(Decimal(1).scaleb(-n), rounding=ROUND_DOWN)


def pow_abs_rec(x, n, L):
    if n <= 1:
        return x
    t = pow_abs_rec(x, n // 2, L)
    o = mul(t, t, L)
    return mul(o, x, L) if n % 2 else o


def pow_int64_rec(base, n, L):
    if n <= 1:
        return (True, base, None)
    if base >= 2**27:
        return (False, None, pow_abs_rec(Decimal(base), n, L))
    is_int, iv, dv = pow_int64_rec(base * base, n // 2, L)
    if n % 2 == 0:
        return (is_int, iv, dv)
    if is_int and iv * base <= INT64_MAX:
        return (True, iv * base, None)
    acc = Decimal(iv) if is_int else dv
    return (False, None, mul(acc, Decimal(base), L))


def power(x, n, L):
    try:
        a = abs(x)
        if n == 0:
            r = Decimal(1)
        elif a == 0 or n == 1:
            r = a
        elif a == a.to_integral_value() and a < 2**27:
            if a == 1:
                r = Decimal(1)
            else:
                is_int, iv, dv = pow_int64_rec(int(a), n, L)
                r = Decimal(iv) if is_int else dv
        else:
            r = pow_abs_rec(a, n, L)
        if x < 0 and n % 2 == 1:
            r = -r
        return (0, plain(r))
    except Overflow:
        return (OVERFLOW, None)


def rand_dec(rng, max_digits=38, lo=-128, hi=123):
    nd = rng.randint(1, max_digits)
    digits = str(rng.randint(10 ** (nd - 1), 10**nd - 1))
    # The value's magnitude: its first digit at 10^top.
    top = rng.randint(lo, hi)
    d = Decimal(digits).scaleb(top - nd + 1)
    if d.adjusted() < -128 or d.adjusted() > 123 or d.as_tuple().exponent < -128 - 38:
        return Decimal(digits)
    return -d if rng.random() < 0.5 else d


def near(v, rng):
    """Values around an integer limit: exact, and with halves and near-halves."""
    out = []
    for delta in (0, 1, -1):
        for frac in ("", ".4", ".5", ".49999999", ".50000001", ".9", ".1"):
            out.append(Decimal(str(v + delta) + frac))
            out.append(-Decimal(str(v + delta) + frac))
    return out


def t(d):
    return format(d, "E") if d != 0 else "0"


def main():
    driver = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    rng = random.Random(seed)
    cases = []  # (input line, expected output line)

    def add(line, expect):
        cases.append((line, expect))

    for L in (21, 20):
        cases.append(("L %d" % L, None))
        # Powers: random bases and exponents, small integer bases, 13^77.
        bases = [Decimal(13), Decimal(3), Decimal(7), Decimal("1.1"), Decimal("0.99"),
                 Decimal(134217727), Decimal(134217728), Decimal(99999999)]
        for b in bases:
            for n in (0, 1, 2, 3, 17, 31, 64, 77, 100, 200):
                c, r = power(b, n, L)
                add("pow %s %d" % (t(b), n), "%d %s" % (c, r if c == 0 else "-"))
        for _ in range(600):
            b = rand_dec(rng, 30, -20, 20)
            if rng.random() < 0.3:
                b = Decimal(rng.randint(-(2**31), 2**31))
            n = rng.randint(0, 300 if abs(b) < 100 else 12)
            c, r = power(b, n, L)
            add("pow %s %d" % (t(b), n), "%d %s" % (c, r if c == 0 else "-"))
    cases.append(("L 21", None))

    values = [rand_dec(rng) for _ in range(3000)]
    values += near(2**63 - 1, rng) + near(2**63, rng) + near(2**31 - 1, rng) + near(2**31, rng)
    values += [rand_dec(rng, 38, -3, 40) for _ in range(2000)]
    for h in (0, 1, 2**60 - 1, 2**60, 2**63 - 1, 2**63):
        for l in ("0", "999999999999999999", "999999999999999999.5", "5.49"):
            values.append(Decimal(h) * 10**18 + Decimal(l))
    for d in values:
        if d != 0 and not -64 <= weight(d) <= 61:
            continue
        limit = rng.choice([1, 2, 3, 5, 8, 12, 20, 40, 64, 130])
        c, s = canon(d, limit)
        add("c2 %s %d" % (t(d), limit), "%d %s" % (c, s if c == 0 else "-"))
        c, s = canon(d, 200)
        add("c2 %s 200" % t(d), "%d %s" % (c, s if c == 0 else "-"))
        c, q = get_int(d, -(2**63), 2**63 - 1)
        add("i64 %s" % t(d), "%d %d" % (c, q))
        c, q = get_int(d, -(2**31), 2**31 - 1)
        add("i32 %s" % t(d), "%d %d" % (c, q))
        c, q, s = get_directly(d)
        add("dir %s" % t(d), "%d %d %s" % (c, q, s))
        c, h, l = extd_seq(d)
        add("seq %s" % t(d), "%d %d %d" % (c, h, l))
        p = rng.randint(0, 40)
        s = rng.choice([0, rng.randint(0, p), rng.randint(0, 45), 129])
        if s == 129:
            p = rng.randint(1, 126)
        fits, code, fcode, after = fmt(d, p, s)
        add("fmt %s %d %d" % (t(d), p, s), "%d %d %d %s" % (fits, code, fcode, plain(after)))
        n = rng.randint(-45, 45)
        add("trunc %s %d" % (t(d), n), plain(trunc(d, n)))
        p = rng.randint(0, 40)
        s = rng.choice([0, rng.randint(0, p), rng.randint(0, 45), 129])
        if s == 129:
            p = rng.randint(1, 126)
        c, r = constructor(d, p, s)
        add("prec %s %d %d" % (t(d), p, s), "%d %s" % (c, plain(r) if c == 0 else "-"))
    # Every limit, for some values: from nothing up to the whole text.
    for d in values[:400]:
        if d != 0 and not -64 <= weight(d) <= 61:
            continue
        for limit in range(0, len(plain(d)) + 2):
            c, s = canon(d, limit)
            add("c2 %s %d" % (t(d), limit), "%d %s" % (c, s if c == 0 else "-"))

    # Binary texts.
    for _ in range(3000):
        n = rng.choice([0, 1, 2, 3, 4, 5, rng.randint(0, 100), rng.randint(0, 3000)])
        b = bytes(rng.getrandbits(8) for _ in range(n))
        hx = binascii.hexlify(b).decode()
        add("b64 %s" % (hx or "-"), base64.b64encode(b).decode() if n else "")
        if n:
            add("hex %s" % hx, hx.upper())
            mixed = "".join(ch.upper() if rng.random() < 0.5 else ch for ch in hx)
            add("unhex %s" % mixed, "0 %s" % hx)
            odd = mixed[1:]
            add("unhex %s" % odd, "0 %s" % binascii.hexlify(binascii.unhexlify("0" + odd)).decode())

    lines = "\n".join(c[0] for c in cases) + "\n"
    res = subprocess.run([driver], input=lines, capture_output=True, text=True)
    if res.returncode != 0:
        print(res.stderr)
        sys.exit(1)
    got = res.stdout.split("\n")
    expected = [c for c in cases if c[1] is not None]
    bad = 0
    for (line, want), have in zip(expected, got):
        if want != have:
            bad += 1
            if bad <= 30:
                print("%s\n  want %s\n  have %s" % (line, want, have))
    if len(got) - 1 != len(expected):
        print("driver answered %d lines of %d" % (len(got) - 1, len(expected)))
        bad += 1
    print("%d cases, %d differences" % (len(expected), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
