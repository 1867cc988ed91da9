#!/usr/bin/env python3
"""Random valid text in one character set, and what Python's codecs and
string methods say about it, for the multibyte text tests.

usage: mbs_oracle.py KIND CHARSET SEED COUNT
  KIND    text | case | triple | search
  CHARSET gb18030 | utf-8 | cp949
Each line: hex fields separated by blanks (see the emitters below).
"""
import random
import sys


def part_pairs(charset):
    """The characters of the case-pair table of the set, as Python reads
    the table's byte ranges."""
    rng = []
    if charset == 'gb18030':
        rng += [bytes([0xA2, b]) for b in range(0xA1, 0xAB)]
        rng += [bytes([0xA2, b]) for b in range(0xF1, 0xFB)]
        rng += [bytes([0xA3, b]) for b in range(0xC1, 0xDB)]
        rng += [bytes([0xA3, b]) for b in range(0xE1, 0xFB)]
        rng += [bytes([0xA6, b]) for b in range(0xA1, 0xB9)]
        rng += [bytes([0xA6, b]) for b in range(0xC1, 0xD9)]
        rng += [bytes([0xA7, b]) for b in range(0xA1, 0xC2)]
        rng += [bytes([0xA7, b]) for b in range(0xD1, 0xF2)]
    elif charset == 'utf-8':
        rng += [bytes([0xCE, b]) for b in range(0x91, 0xC0)]
        rng += [bytes([0xCF, b]) for b in range(0x80, 0x8A)]
        rng += [bytes([0xD0, b]) for b in range(0x90, 0xC0)]
        rng += [bytes([0xD1, b]) for b in range(0x80, 0x90)]
        rng += [b'\xd1\x91', b'\xd0\x81']
        rng += [bytes([0xEF, 0xBD, b]) for b in range(0x81, 0x9B)]
        rng += [bytes([0xEF, 0xBC, b]) for b in range(0xA1, 0xBB)]
        rng += [bytes([0xE2, 0x85, b]) for b in range(0xA0, 0xAA)]
        rng += [bytes([0xE2, 0x85, b]) for b in range(0xB0, 0xBA)]
    out = set()
    for b in rng:
        try:
            out.add(b.decode(charset))
        except UnicodeDecodeError:
            pass
    return out


def mapper(charset, up):
    pairs = part_pairs(charset)

    def one(c):
        if c.isascii():
            return c.upper() if up else c.lower()
        if c in pairs:
            m = c.upper() if up else c.lower()
            if m in pairs and len(m) == 1:
                return m
        return c
    return lambda s: ''.join(one(c) for c in s)


def pool(charset, r):
    pairs = sorted(part_pairs(charset))
    if charset == 'cp949':
        while True:
            k = r.random()
            if k < 0.4:
                return chr(r.randrange(0x20, 0x7F))
            c = chr(r.randrange(0xAC00, 0xD7A4)) if k < 0.8 else chr(r.randrange(0x4E00, 0x9FA6))
            try:
                c.encode(charset)
                return c
            except UnicodeEncodeError:
                pass
    k = r.random()
    if k < 0.35:
        return chr(r.randrange(0x20, 0x7F))
    if k < 0.6 and pairs:
        return r.choice(pairs)
    if k < 0.8:
        return chr(r.randrange(0x4E00, 0x9FA6))
    if k < 0.9:
        return chr(r.randrange(0xA0, 0x800))
    return chr(r.randrange(0x1F300, 0x1F650))


def text(charset, r, n):
    return ''.join(pool(charset, r) for _ in range(n))


def starts(s, charset):
    out, pos = [], 0
    for c in s:
        out.append(pos)
        pos += len(c.encode(charset))
    return out


def finds(hay, needle):
    out, i = [], hay.find(needle)
    while i >= 0:
        out.append(i)
        i = hay.find(needle, i + 1)
    return out


def main():
    kind, charset, seed, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    r = random.Random(seed)
    up, low = mapper(charset, True), mapper(charset, False)
    for _ in range(count):
        s = text(charset, r, r.randrange(0, 40))
        b = s.encode(charset)
        if kind == 'text':
            print(b.hex() or '-', ','.join(map(str, starts(s, charset))) or '-')
        elif kind == 'case':
            mixed = ''.join(up(c) if r.random() < 0.5 else c for c in s)
            print(mixed.encode(charset).hex() or '-', up(mixed).encode(charset).hex() or '-',
                  low(mixed).encode(charset).hex() or '-')
        elif kind == 'triple':
            # Three texts of one byte length: case flips of one text, some
            # characters swapped for others of the same length.
            def variant():
                out = []
                for c in s:
                    k = r.random()
                    if k < 0.15:
                        n = len(c.encode(charset))
                        while True:
                            d = pool(charset, r)
                            if len(d.encode(charset)) == n:
                                break
                        c = d
                    elif k < 0.6:
                        c = up(c) if r.random() < 0.5 else low(c)
                    out.append(c)
                return ''.join(out)
            a, b2, c2 = variant(), variant(), variant()
            print(*((x.encode(charset).hex() or '-') for x in (a, b2, c2, low(up(a)), low(up(b2)), low(up(c2)))))
        elif kind == 'search':
            if not s:
                continue
            # Patterns: a piece of the text (often around the 31/32/33-byte
            # edges of Shift-Or's word), or a short random one.
            k = r.random()
            if k < 0.5:
                i = r.randrange(0, len(s))
                j = r.randrange(i, len(s)) + 1
                p = s[i:j]
            elif k < 0.8:
                target = r.choice([31, 32, 33])
                i = r.randrange(0, len(s))
                p = s[i:]
                while len(p.encode(charset)) > target and len(p) > 1:
                    p = p[:-1]
                s = s + s[i:]  # repeats give overlapping and second matches
                b = s.encode(charset)
            else:
                p = text(charset, r, r.randrange(1, 3))
            p = ''.join(up(c) if r.random() < 0.3 else c for c in p)
            pb = p.encode(charset)
            st = starts(s, charset)
            exact = [st[i] + 1 for i in finds(s, p)]
            us, upat = up(s), up(p)
            folded = [st[i] + 1 for i in finds(us, upat)]
            anyb = [i + 1 for i in finds(b, pb)]
            anyf = [i + 1 for i in finds(us.encode(charset), upat.encode(charset))]
            print(b.hex(), pb.hex(), *(','.join(map(str, x)) or '-' for x in (exact, folded, anyb, anyf)))


main()
