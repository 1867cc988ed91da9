#!/usr/bin/env python3
"""The decimals against Python's decimal module.

Random operands over the whole range (weights -64 .. 61, 1 to 20 digit
bytes, 40-digit divisors, near-equal operands) go to the library's driver in
one run; the expected results come from exact decimal arithmetic with the
library's working length emulated:

- results are rounded half up to 40 significant digits when the first
  base-100 digit has two decimal digits, else 39 (working length 21), or to
  38 (working length 20);
- before a sum or difference, the operand of the smaller weight is cut (not
  rounded) at the working length counted from the other's first digit;
- remainders are exact (Python's % keeps the dividend's sign, as the library
  does); quotients are rounded from the exact quotient;
- weights outside -64 .. 61 give -6102, except for text, where a too small
  value reads as zero.

Usage: xdec_oracle.py DRIVER [SEED]
"""
import random
import subprocess
import sys
from decimal import ROUND_DOWN, ROUND_HALF_UP, Context, Decimal, setcontext

EXACT = Context(prec=600, Emin=-100000, Emax=100000, rounding=ROUND_HALF_UP)
TRUNC100 = Context(prec=100, Emin=-100000, Emax=100000, rounding=ROUND_DOWN)
OVERFLOW, DIVZERO = -6102, -6103
# Plain operators (unary minus, abs) round to the current context: make it
# the exact one.
setcontext(EXACT)


def weight(v):
    return v.adjusted() // 2


def keep_digits(v, L):
    if L == 20:
        return 38
    return 40 if v.adjusted() % 2 == 1 else 39


def round_working(v, L):
    if v == 0:
        return Decimal(0)
    unit = Decimal(1).scaleb(v.adjusted() - keep_digits(v, L) + 1, context=EXACT)
    return v.quantize(unit, rounding=ROUND_HALF_UP, context=EXACT)


def result(v, L, underflow_zero=False):
    r = round_working(v, L)
    if r == 0:
        return (0, Decimal(0))
    w = weight(r)
    if w > 61:
        return (OVERFLOW, None)
    if w < -64:
        return (0, Decimal(0)) if underflow_zero else (OVERFLOW, None)
    return (0, r)


def add(a, b, L):
    if a == 0:
        return result(b, L)
    if b == 0:
        return result(a, L)
    x, y = (a, b) if weight(a) > weight(b) else (b, a)
    unit = Decimal(1).scaleb(2 * (weight(x) - L + 1), context=EXACT)
    yt = y.quantize(unit, rounding=ROUND_DOWN, context=EXACT)
    return result(EXACT.add(x, yt), L)


def div(a, b, L):
    if b == 0:
        return (DIVZERO, None)
    if a == 0:
        return (0, Decimal(0))
    return result(TRUNC100.divide(a, b), L)


def mod(a, b, L):
    if b == 0:
        return (DIVZERO, None)
    if a == 0:
        return (0, Decimal(0))
    return result(EXACT.remainder(a, b), L)


def exponent_text(v):
    """The library's exponent text of a value."""
    if v == 0:
        return "0"
    sign, digits, _ = v.normalize(context=EXACT).as_tuple()
    d = "".join(map(str, digits))
    adj = v.adjusted()
    two = adj % 2 == 1
    out = "-" if sign else ""
    if two:
        first = (d + "0")[:2]
        out += first[0] + "." + first[1] + d[2:]
    else:
        out += d[0] + ("." + d[1:] if len(d) > 1 else "")
    if adj // 2 != 0 or two:
        out += "E" + str(adj)
    return out


def stored_form(v):
    """The stored form's bytes in hex."""
    if v == 0:
        return "80"
    sign, digits, exp = v.normalize(context=EXACT).as_tuple()
    d = "".join(map(str, digits))
    adj = v.adjusted()
    w = adj // 2
    # Pad in front to the tens place of the first base-100 digit, and
    # behind to a whole digit pair.
    if adj % 2 == 0:
        d = "0" + d
    if len(d) % 2:
        d += "0"
    pairs = [int(d[i:i + 2]) for i in range(0, len(d), 2)]
    if not sign:
        out = [0xC1 + w] + [p + 1 for p in pairs]
    else:
        out = [0x3E - w] + [101 - p for p in pairs]
        if len(out) < 21:
            out.append(102)
    return "".join("%02x" % b for b in out)


def rand_value(rng, wlo=-64, whi=61, maxbytes=20, nbytes=None):
    n = nbytes if nbytes is not None else rng.randint(1, maxbytes)
    w = rng.randint(wlo, whi)
    ds = [rng.randint(1, 99)]
    ds += [rng.randint(0, 99) for _ in range(n - 2)]
    if n > 1:
        ds.append(rng.randint(1, 99))
    mant = int("".join("%02d" % x for x in ds))
    v = Decimal(mant).scaleb(2 * (w - n + 1), context=EXACT)
    return v.copy_negate() if rng.random() < 0.5 else v


def operand_pair(rng):
    kind = rng.random()
    if kind < 0.35:
        return rand_value(rng), rand_value(rng)
    if kind < 0.7:
        return rand_value(rng, -12, 12), rand_value(rng, -12, 12)
    if kind < 0.85:
        # Near each other: cancellation in differences, long quotients.
        a = rand_value(rng, -20, 20)
        e = rand_value(rng, -64, 61, nbytes=rng.randint(1, 3))
        b = EXACT.add(a, EXACT.multiply(a, e.scaleb(-abs(weight(e)) * 2 - 2, context=EXACT)))
        b = round_working(b, 21)
        if b == 0 or weight(b) < -64 or weight(b) > 61:
            b = a
        return a, b
    # 40-digit divisors and dividends.
    return (rand_value(rng, -20, 20, nbytes=20), rand_value(rng, -20, 20, nbytes=20))


def fmt(v):
    return str(v)


def text_case(rng):
    """A text in the reader's grammar and its expected code and value."""
    sign = rng.choice(["", "", "-", "+"])
    lead = "0" * rng.choice([0, 0, 0, 1, 3])
    nint = rng.choice([0, 1, 2, 5, 10, 20, 38, 39, 40, 41, 45])
    nfrac = rng.choice([0, 0, 1, 3, 10, 30, 45, 60])
    ip = "".join(rng.choice("0123456789") for _ in range(nint))
    # Integers that end in zeros, so that a point after them is tried on
    # either side of the integer-digit limit.
    if rng.random() < 0.15:
        ip = rng.choice("123456789") + "0" * rng.choice([39, 40, 41, 50])
    fp = "".join(rng.choice("0123456789") for _ in range(nfrac))
    if rng.random() < 0.1:
        fp = "0" * len(fp)
    point = nfrac > 0 or rng.random() < 0.2
    mant = ip + ("." + fp if point else "")
    if not any(c in "123456789" for c in mant):
        mant = "7" + mant
        ip = "7" + ip
    exp = ""
    expval = 0
    if rng.random() < 0.7:
        expval = rng.randint(-200, 200)
        exp = rng.choice("eE") + (("+" if rng.random() < 0.3 else "") if expval >= 0 else "-") + str(abs(expval))
    text = sign + lead + mant + exp
    # Integer-digit limit: the integer digits that carry the value after the
    # skipped leading zeros: all of them when a non-zero digit follows the
    # point, else those up to the last non-zero one. A point does not change
    # whether a value is accepted.
    stripped = (lead + ip).lstrip("0")
    fraction_counts = point and any(c in "123456789" for c in fp)
    limited = len(stripped) if fraction_counts else len(stripped.rstrip("0"))
    v = Decimal(sign + lead + mant + ("E%d" % expval if exp else ""))
    return text, limited, v


def main():
    driver = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261214
    rng = random.Random(seed)
    lines, expect = [], []

    def case(line, want):
        lines.append(line)
        expect.append(want)

    def show(code, v):
        return "%d %s" % (code, exponent_text(v) if code == 0 else "-")

    for L in (21, 20):
        lines.append("L %d" % L)
        expect.append("ok")
        count = 6000 if L == 21 else 2000
        for _ in range(count):
            a, b = operand_pair(rng)
            case("add %s %s" % (fmt(a), fmt(b)), show(*add(a, b, L)))
            case("sub %s %s" % (fmt(a), fmt(b)), show(*add(a, b.copy_negate(), L)))
            case("mul %s %s" % (fmt(a), fmt(b)), show(*result(EXACT.multiply(a, b), L)))
            case("div %s %s" % (fmt(a), fmt(b)), show(*div(a, b, L)))
            case("mod %s %s" % (fmt(a), fmt(b)), show(*mod(a, b, L)))
            case("mod %s %s" % (fmt(b), fmt(a)), show(*mod(b, a, L)))
        max_len = 40 if L == 21 else 38
        for _ in range(count):
            t, limited, v = text_case(rng)
            if limited > max_len:
                case("text " + t, "%d -" % OVERFLOW)
            else:
                case("text " + t, show(*result(v, L, underflow_zero=True)))
    lines.append("L 21")
    expect.append("ok")
    for _ in range(4000):
        x = rand_value(rng, -10, 10)
        scale = rng.randint(-12, 45)
        prec = rng.choice([0, 0, rng.randint(1, 45)])
        sign, digits, exp = x.normalize(context=EXACT).as_tuple()
        rscale = max(0, -exp)
        if rscale <= scale:
            code, r = 0, x
        else:
            r = x.quantize(Decimal(1).scaleb(-scale, context=EXACT), rounding=ROUND_HALF_UP,
                           context=EXACT)
            integer = max(r.adjusted() + 1, 0) if r != 0 else 0
            code = OVERFLOW if prec != 0 and integer > ((prec - scale) & 0xFFFFFFFF) else 0
        case("round %s %d %d" % (fmt(x), prec, scale), "%d %s" % (code, exponent_text(r)))
    for _ in range(4000):
        x = rand_value(rng, -6, 10)
        prec = rng.randint(0, 18)
        scale = rng.randint(0, 18)
        integer = max(x.adjusted() + 1, 0)
        allowed = (prec - scale) & 0xFFFFFFFF
        r = x.copy_abs().scaleb(scale, context=EXACT).quantize(Decimal(1), rounding=ROUND_HALF_UP,
                                                          context=EXACT)
        if integer > allowed or (integer == allowed and r >= 10 ** prec):
            want = "%d -" % OVERFLOW
        elif (x > 0 and r > 2 ** 63 - 1) or (x < 0 and r > 2 ** 63):
            want = "%d -" % OVERFLOW
        else:
            want = "0 %d" % (-r if x < 0 else r)
        case("getint %s %d %d" % (fmt(x), prec, scale), want)
        u = x.copy_abs() if rng.random() < 0.8 else x
        ru = u.quantize(Decimal(1), rounding=ROUND_HALF_UP, context=EXACT)
        if u < 0 or ru > 2 ** 64 - 1:
            case("ulint %s" % fmt(u), "%d -" % OVERFLOW)
        else:
            case("ulint %s" % fmt(u), "0 %d" % ru)
        n = rng.randint(-2 ** 63, 2 ** 63 - 1) >> rng.randint(0, 60)
        sc = rng.randint(0, 150)
        v = Decimal(n).scaleb(-sc, context=EXACT)
        code, r = result(v, 21, underflow_zero=True)
        case("scaled %d %d" % (n, sc), "%d %s" % (code, exponent_text(r)))
        case("rec %s" % fmt(x), stored_form(x))

    proc = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, check=False)
    if proc.returncode != 0:
        print("driver failed:", proc.returncode, proc.stderr)
        return 1
    got = proc.stdout.split("\n")
    bad = 0
    for line, want, g in zip(lines, expect, got):
        if g != want:
            bad += 1
            if bad <= 25:
                print("MISMATCH %s\n  library: %s\n  python:  %s" % (line, g, want))
    if len(got) - 1 != len(lines):
        print("driver answered %d of %d lines" % (len(got) - 1, len(lines)))
        return 1
    print("%d cases, %d differences (seed %d)" % (len(lines), bad, seed))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
