# Random decimals and their integers rounded half away from zero, as the
# conversions of stored decimals into integer C types must give them.
# Output lines: text, rounded integer, the decimal's plain text (no
# exponent, no trailing zeros of the fraction, 0 for zero).
import random
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 60
rng = random.Random(20261214)
edges = ["0.5", "-0.5", "2.5", "-2.5", "32767.4", "32767.5", "-32768.5", "-32768.4",
         "127.5", "-128.5", "255.5", "2147483647.49", "2147483647.5", "-2147483648.5",
         "4294967295.5", "9223372036854775807.4", "9223372036854775807.5",
         "-9223372036854775808.5", "18446744073709551615.4", "18446744073709551615.5",
         "0.0001", "-0.0001", "99999999999999999999999.5"]
def plain(d):
    if d == 0:
        return "0"
    return format(d.normalize(), 'f')


for t in edges:
    print(t, Decimal(t).quantize(Decimal(1), rounding=ROUND_HALF_UP), plain(Decimal(t)))
for _ in range(3000):
    digits = rng.randint(1, 24)
    scale = rng.randint(0, min(digits, 6))
    n = rng.randint(0, 10 ** digits - 1)
    if rng.random() < 0.3:
        n = n - n % 10 + 5  # ties
    d = Decimal(n).scaleb(-scale)
    if rng.random() < 0.5:
        d = -d
    print(format(d, 'f'), d.quantize(Decimal(1), rounding=ROUND_HALF_UP), plain(d))
