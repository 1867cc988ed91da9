# Decimals and decimal texts into the numeric structure, with Python's
# decimal as the arithmetic. Output lines:
#   D|T text precision scale sign mantissa rc
# D: a DEC value, kept at its own scale (precision: its digits, one more
# when all lie after the point, at most 38); T: text read at scale 0, the
# fraction cut toward zero (ROUND_DOWN), 70005 when it was not 0. A value
# with more digits than the structure holds gives rc -70013 (other fields 0).
import decimal
import random

decimal.getcontext().prec = 200
rng = random.Random(20261214)
D = decimal.Decimal


def digits(n):
    return ''.join(rng.choice('0123456789') for _ in range(n))


def dec_line(t):
    d = D(t)
    sign = 0 if d < 0 else 1
    a = abs(d)
    if a == 0:
        int_digits, rscale = 0, 0
    else:
        n = a.normalize()
        rscale = max(0, -n.as_tuple().exponent)
        ip = int(a)
        int_digits = len(str(ip)) if ip else 0
    nd = int_digits + rscale
    if nd > 38:
        return 'D %s 0 0 0 0 -70013' % t
    prec = nd if nd > rscale else rscale + 1
    prec = min(prec, 38)
    mant = int(a.scaleb(rscale))
    return 'D %s %d %d %d %d 70000' % (t, prec, rscale, sign, mant)


def text_line(t):
    d = D(t)
    whole = d.to_integral_value(rounding=decimal.ROUND_DOWN)
    if len(str(abs(int(whole)))) > 38 and whole != 0:
        return 'T %s 0 0 0 0 -70013' % t
    sign = 0 if t.startswith('-') else 1
    rc = 70005 if whole != d else 70000
    return 'T %s 38 0 %d %d %d' % (t, sign, abs(int(whole)), rc)


dec_texts = ['0', '1', '-1', '0.05', '12.345', '-7', '123.45', '-0.5', '100', '1E+37',
             '99999999999999999999999999999999999999', '0.' + '1' * 38, '0.' + '0' * 30 + '1',
             '1' * 39, '-12345678901234567890.123456789012345678']
for _ in range(1500):
    # At most 39 digits: what a stored decimal holds exactly.
    i, f = rng.randint(0, 27), rng.randint(0, 12)
    t = (digits(i) or '0') + ('.' + digits(f) if f else '')
    t = t.lstrip('0') or '0'
    if t.startswith('.'):
        t = '0' + t
    if rng.random() < 0.4:
        t = '-' + t
    dec_texts.append(t)
for t in dec_texts:
    print(dec_line(t))
texts = ['42.9', '-42.9', '0.999', '-0.5', '123', '+7.0', '0000000042.10', '9' * 38,
         '9' * 38 + '.9', '1' + '0' * 38]
for _ in range(500):
    t = (rng.choice(['', '-', '+']) + (digits(rng.randint(1, 40))) +
         (('.' + digits(rng.randint(1, 10))) if rng.random() < 0.6 else ''))
    texts.append(t)
for t in texts:
    print(text_line(t))
