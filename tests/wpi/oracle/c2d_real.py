# Doubles sent into a REAL column: rounded to the nearest float, refused
# where struct refuses (a finite value that rounds beyond the float range).
# Output lines: the double's bits in hexadecimal, then the float's bits or
# "out".
import math
import random
import struct

FLT_MAX = 3.4028234663852886e38
rng = random.Random(20261215)
values = [0.0, -0.0, FLT_MAX, -FLT_MAX, 3.4028235677973366e38, 3.4028235677973362e38,
          -3.4028235677973366e38, 1e300, -1e300, 1e-40, 1e-50, 5e-324, 0.1, 16777217.0,
          math.inf, -math.inf]
for _ in range(4000):
    values.append(math.ldexp(rng.random() * 2 - 1, rng.randint(-160, 160)))
for v in values:
    bits = struct.unpack('<Q', struct.pack('<d', v))[0]
    try:
        print('%016x %08x' % (bits, struct.unpack('<I', struct.pack('<f', v))[0]))
    except OverflowError:
        print('%016x out' % bits)
