# Doubles narrowed to float as the DOUBLE-to-FLOAT conversion must do it:
# refused when non-zero and below the smallest normal float or above the
# largest, else rounded to the nearest float. Output lines: the double's bits
# in hexadecimal, then the float's bits or "out".
import math
import random
import struct

FLT_MIN = 1.1754943508222875e-38
FLT_MAX = 3.4028234663852886e38
rng = random.Random(20261214)
values = [0.0, -0.0, FLT_MIN, FLT_MAX, -FLT_MAX, FLT_MIN * 0.999, 3.4028235677973366e38,
          1e-40, 1e38, 0.1, 1.0 / 3, 16777217.0, -16777219.0, math.inf, -math.inf]
for _ in range(4000):
    e = rng.randint(-140, 140)
    m = rng.random() * 2 - 1
    values.append(math.ldexp(m, e))
for v in values:
    bits = struct.unpack('<Q', struct.pack('<d', v))[0]
    a = abs(v)
    if v != 0 and (a < FLT_MIN or a > FLT_MAX):
        print('%016x out' % bits)
    else:
        print('%016x %08x' % (bits, struct.unpack('<I', struct.pack('<f', v))[0]))
