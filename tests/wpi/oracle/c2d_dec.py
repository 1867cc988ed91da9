# Exact decimals sent into DEC(p,s): rounded half away from zero to s places
# and refused when the rounded value needs more than p - s integer digits;
# and into BIGINT: rounded half away from zero to an integer, refused beyond
# 64 bits. Output lines: the value's scaled integer, its scale, p, s, the
# value as text, then the stored DEC's text or "out", then the BIGINT or
# "out".
import decimal
import random

decimal.getcontext().prec = 80
rng = random.Random(20261216)
rows = [(1250, 2, 4, 1), (-1250, 2, 4, 1), (9995, 2, 3, 1), (9996, 3, 3, 1), (5, 1, 1, 0),
        (-5, 1, 1, 0), (12345, 0, 5, 0), (123456, 0, 5, 0), (10**37, 0, 38, 0),
        (99999999999999999999999999999999999999, 38, 38, 38), (1, 38, 38, 10)]
for _ in range(3000):
    digits = rng.randint(1, 38)
    v = rng.randint(0, 10**digits - 1) * rng.choice((1, -1))
    sc = rng.randint(0, digits)
    p = rng.randint(1, 38)
    s = rng.randint(0, p)
    rows.append((v, sc, p, s))
for v, sc, p, s in rows:
    d = decimal.Decimal(v).scaleb(-sc)
    r = d.quantize(decimal.Decimal(1).scaleb(-s), rounding=decimal.ROUND_HALF_UP)
    ok = abs(r) < decimal.Decimal(10) ** (p - s)
    i = d.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP)
    fits = -2**63 <= i < 2**63
    print(v, sc, p, s, format(d, 'f'), format(r, 'f') if ok else 'out', i if fits else 'out')
