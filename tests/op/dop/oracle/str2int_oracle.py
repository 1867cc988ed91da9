#!/usr/bin/env python3
"""The number-text parsers against Python's decimal and float.

Validity follows the parsers' grammar; every value comes from Python's
decimal module (ROUND_HALF_UP, ROUND_DOWN for the truncating form) or from
float() (correctly rounded, as strtod). Cases: the documented examples,
bounds, 19 and 20 digits, "," as decimal character, blanks and tabs,
exponents and random texts. Prints every difference; fails on any."""
import random
import re
import subprocess
import sys
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP, getcontext

getcontext().prec = 200
POS = 2**63 - 1
NEG = 2**63
DIGITS = "0123456789"


def fast(t, dec):
    """The fast path: (code, value) with 100 for an exponent letter."""
    n = len(t)
    if n == 0:
        return -6128, 0
    i = 0
    while i < n and t[i] == " ":
        i += 1
    if i == n:
        return 0, 0
    neg = False
    if t[i] in "+-":
        neg = t[i] == "-"
        i += 1
        if i == n:
            return -6128, 0
    while i < n and t[i] == "0":
        i += 1
    if i == n:
        return 0, 0
    j = i
    while j < n and t[j] in DIGITS:
        j += 1
    bound = NEG if neg else POS
    ip = t[i:j]
    if ip and int(ip) > bound:
        return -6102, 0
    frac = ""
    if j < n:
        if t[j] != dec:
            return (100 if t[j] in "eE" else -6128), 0
        k = j + 1
        while k < n and t[k] in DIGITS:
            k += 1
        frac = t[j + 1:k]
        if k < n:
            # The first non-digit after the fraction decides; the rounding
            # by the first fraction digit comes before it is met.
            c = t[k]
            if c == dec:
                return -6128, 0
            if frac and int(frac[0]) >= 5 and int(ip or "0") == bound:
                return -6102, 0
            return (100 if c in "eE" else -6128), 0
    d = Decimal(("-" if neg else "") + (ip or "0") + "." + (frac or "0"))
    v = int(d.quantize(Decimal(1), rounding=ROUND_HALF_UP))
    if v > POS or v < -NEG:
        return -6102, 0
    return 0, v


def exp_value(t, dec):
    """A well-formed exponent text through the decimal type."""
    s = t.strip(" ").replace(dec, ".")
    return Decimal(s)


def with_nls(t, dec, exp_ok):
    rc, v = fast(t, dec)
    if rc != 100:
        return rc, v
    if not exp_ok:
        return None
    d = exp_value(t, dec)
    v = int(d.quantize(Decimal(1), rounding=ROUND_HALF_UP))
    if v > POS or v < -NEG:
        return -6102, 0
    return 0, v


def with_blank(t, dec, exp_ok):
    s = t.strip(" \t")
    if s == "":
        return 109, 0
    return with_nls(s, dec, exp_ok)


def directly(t, dec, exp_ok):
    n = len(t)
    i = 0
    while i < n and t[i] == " ":
        i += 1
    if i == n:
        return 0, 0, "+"
    neg = False
    if t[i] in "+-":
        neg = t[i] == "-"
        i += 1
        if i == n:
            return 0, 0, "-" if neg else "+"
    sign = "-" if neg else "+"
    while i < n and t[i] == "0":
        i += 1
    if i == n:
        return 0, 0, sign
    j = i
    while j < n and t[j] in DIGITS:
        j += 1
    ip = t[i:j]
    if ip and int(ip) > (NEG if neg else POS):
        return (-6165 if neg else -6164), 0, sign
    frac = ""
    if j < n:
        if t[j] != dec:
            if t[j] in "eE":
                return exp_directly(t, dec, exp_ok)
            return -6128, 0, sign
        k = j + 1
        while k < n and t[k] in DIGITS:
            k += 1
        frac = t[j + 1:k]
        if k < n:
            if t[k] in "eE" and t[k] != dec:
                return exp_directly(t, dec, exp_ok)
            return -6128, 0, sign
    v = int(ip or "0")
    v = -v if neg else v
    return (114 if frac.strip("0") else 0), v, sign


def exp_directly(t, dec, exp_ok):
    if not exp_ok:
        return None
    d = exp_value(t, dec)
    sign = "-" if d < 0 else "+"
    v = int(d.to_integral_value(rounding=ROUND_DOWN))
    if v > POS or v < -NEG:
        return (-6165 if d < 0 else -6164), 0, sign
    return (114 if Decimal(v) != d else 0), v, sign


def to_digit(t):
    """Text to double; None when the grammar is not modelled here."""
    s = t.lstrip(" ")
    if s == "":
        return 109, 0.0
    body = s.rstrip(" ")
    if " " in body:
        return -6128, 0.0
    neg = body.startswith("-")
    if body[:1] in "+-":
        body = body[1:]
    mant, _, ex = body.partition("e") if "e" in body else body.partition("E")
    if ex == "" and (body.endswith("e") or body.endswith("E")):
        ex = "0"
    if ex[:1] in "+-":
        exs = ex[1:]
    else:
        exs = ex
    if exs and (not exs.isdigit() or int(exs) > 1000):
        return -6128, 0.0
    if mant.count(".") > 1 or any(c not in DIGITS + "." for c in mant):
        return -6128, 0.0
    m = mant if mant.strip(".") else "0"
    x = float((m if m != "." else "0") + "e" + (ex if ex else "0"))
    if x == float("inf"):
        return -6102, 0.0
    return 0, (-x if neg else x)


def number(r, digits, frac, dec, blanks=True):
    sign = r.choice(["", "", "-", "+"])
    ip = "".join(r.choice(DIGITS) for _ in range(digits))
    fp = "".join(r.choice(DIGITS) for _ in range(frac))
    t = sign + ip + ((dec + fp) if frac or r.random() < 0.2 else "")
    if blanks and r.random() < 0.3:
        t = " " * r.randint(1, 3) + t
    return t


def cases():
    r = random.Random(20261214)
    out = []
    fixed = [
        "42", "  -42", "+0007", "", "   ", "-", "4 2", "42 ", "12.5", "12.4", "-12.5", ".5",
        "1.2.3", "12.", ".", "-.", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "-9223372036854775809", "9999999999999999999",
        "10000000000000000000", "00000000000000000000042", "9223372036854775807.5",
        "9223372036854775806.5", "-9223372036854775808.4", "-9223372036854775808.5", "1e3",
        "1.5E1", "12.9", "12.0", "-7", "0.0001", "-0.9", "1x", "1.x", "1.5x", "1.5.", "+", " +1",
        "\t1", "1\t", "12.34e1", "-2.5e0", "1e-1", "-1.5E+1", "123456789012345678.9e1",
        "9.3e18", "-9.3e18", "92233720368547758.07e2", "0e5", "00.5",
    ]
    for t in fixed:
        for dec in ".,":
            out.append((t, dec))
    # 19 and 20 digits, and the bounds with fractions.
    for _ in range(400):
        dec = r.choice(".,")
        out.append((number(r, r.choice([18, 19, 19, 20]), r.randint(0, 3), dec), dec))
    for base in (POS, NEG):
        for delta in range(-3, 4):
            v = base + delta
            for neg in ("", "-"):
                for frac in ("", ".4", ".5", ".49", ".99"):
                    out.append((neg + str(v) + frac, "."))
    for _ in range(3000):
        dec = r.choice(".,")
        out.append((number(r, r.randint(0, 12), r.randint(0, 6), dec), dec))
    # Exponents, well formed.
    for _ in range(1500):
        dec = r.choice(".,")
        t = number(r, r.randint(1, 15), r.randint(0, 8), dec, blanks=False)
        t += r.choice("eE") + r.choice(["", "+", "-"]) + str(r.randint(0, 22))
        if r.random() < 0.3:
            t = " " + t + " "
        out.append((t, dec))
    # Random texts over the grammar's characters.
    alphabet = "0123456789  +-.,eE\tx"
    for _ in range(4000):
        dec = r.choice(".,")
        t = "".join(r.choice(alphabet) for _ in range(r.randint(0, 24)))
        out.append((t, dec))
    return out


def digit_cases():
    r = random.Random(7)
    fixed = ["1.5e2", "1e1001", "1 ", "1  x", "1E", "-", "", "   ", "  1.25", "1e-400",
             "1e308", "1.8e308", "4.9e-324", "2.4703282292062328e-324", "0.1", "1e1000",
             "123456789012345678901234567890", "1.7976931348623157e308", "1..2", "1e5e1",
             "1e+-1", "1+", "1e", "+.5", "-0", "1e 1", ".e5"]
    out = list(fixed)
    for _ in range(3000):
        ip = "".join(r.choice(DIGITS) for _ in range(r.randint(0, 25)))
        fp = "".join(r.choice(DIGITS) for _ in range(r.randint(0, 25)))
        t = r.choice(["", "-", "+"]) + ip + ("." + fp if fp or r.random() < 0.3 else "")
        if r.random() < 0.6:
            t += r.choice("eE") + r.choice(["", "+", "-"]) + str(r.randint(0, 340))
        out.append(t)
    # Many digits: the double must still be the correctly rounded one.
    for _ in range(200):
        t = "".join(r.choice(DIGITS) for _ in range(r.randint(700, 1200)))
        out.append(t[:1] + "." + t[1:] + "e" + str(r.randint(-300, 300)))
    return out


def main():
    driver = sys.argv[1]
    lines, want = [], []
    for t, dec in cases():
        exp_ok = True
        th = t.encode("latin-1").hex() or "-"
        dh = "%02x" % ord(dec)
        lines.append("l %s %s" % (dh, th))
        want.append(("l", t, dec, fast(t, dec)))
        # The decimal path is only modelled for well-formed exponent texts.
        # (exponents of two digits: the decimal type's range is not modelled)
        well = re.fullmatch(r" *[+-]?[0-9]*(%s[0-9]*)?[eE][+-]?[0-9]{1,2} *" % re.escape(dec), t)
        exp_ok = bool(well) and re.search("[0-9]", t.split("e")[0].split("E")[0]) is not None
        for form, fn in (("s", with_nls), ("b", with_blank), ("d", directly)):
            w = fn(t, dec, exp_ok)
            if w is None:
                continue
            lines.append("%s %s %s" % (form, dh, th))
            want.append((form, t, dec, w))
    for t in digit_cases():
        lines.append("t 2e %s" % (t.encode().hex() or "-"))
        want.append(("t", t, ".", to_digit(t)))
    res = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True)
    got = res.stdout.split("\n")
    bad = 0
    for (form, t, dec, w), g in zip(want, got):
        parts = g.split()
        if form == "t":
            g2 = (int(parts[0]), float.fromhex(parts[1]))
            same = g2[0] == w[0] and (w[0] != 0 or (g2[1] == w[1] and
                                                    str(g2[1])[0] == str(w[1])[0]))
        elif form == "d":
            g2 = (int(parts[0]), int(parts[1]), parts[2])
            same = g2 == tuple(w)
        else:
            g2 = (int(parts[0]), int(parts[1]))
            same = g2 == tuple(w)
        if not same:
            bad += 1
            if bad <= 40:
                print("DIFF %s %r dec %r: got %r want %r" % (form, t, dec, g2, w))
    print("%d cases, %d differences" % (len(want), bad))
    return 1 if bad or len(got) < len(want) else 0


if __name__ == "__main__":
    sys.exit(main())
