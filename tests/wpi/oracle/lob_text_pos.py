# Positions, counts and cuts of a TEXT held in its locator, in characters of
# the server code page, as Python's codecs give them. One case a line:
#
#   read  SVR APP TEXT POS MAX ROOM  OUT  RC CHARS
#   write SVR APP TEXT POS NEW       HELD RC
#   cut   SVR APP TEXT LEN           HELD
#
# SVR is the server code page (utf-8, gb18030), APP the application's
# (utf-8, utf-16-le); TEXT, NEW, OUT and HELD are hexadecimal ('-' when
# empty): TEXT and HELD in the server code page, NEW and OUT in the
# application's. POS counts characters from 1; MAX is the most characters
# of the output to read (0: all; UTF-16 counts code units, and a character
# of two is read whole or not at all); ROOM the buffer's bytes, terminator
# included. RC is 0,
# 1 when the read was cut (the whole characters that fit, terminated), or
# 100 when the position lies past the end. CHARS counts what was placed in
# characters of the output (UTF-16 code units).
import random

rng = random.Random(20261215)

# Widths that differ between the two code pages: ASCII (1, 1), Latin
# letters (2 in UTF-8; 2 or 4 in GB18030), CJK (3, 2), Hangul and other
# letters GBK lacks (3, 4), and characters past the basic plane (4, 4).
RANGES = [(0x20, 0x7E), (0xC0, 0x17F), (0x4E00, 0x4FFF), (0xAC00, 0xAD00),
          (0x0400, 0x044F), (0x3000, 0x3003), (0x1F600, 0x1F64F), (0x20000, 0x20100)]


def char(bmp):
    while True:
        lo, hi = rng.choice(RANGES)
        c = chr(rng.randint(lo, hi))
        if not (bmp and ord(c) > 0xFFFF):
            return c


def text(n, bmp=False):
    return ''.join(char(bmp) for _ in range(n))


def hx(b):
    return b.hex() or '-'


def units(s, app):
    return len(s.encode('utf-16-le')) // 2 if app == 'utf-16-le' else len(s)


for _ in range(400):
    svr = rng.choice(['utf-8', 'gb18030'])
    app = rng.choice(['utf-8', 'utf-16-le'])
    term = 2 if app == 'utf-16-le' else 1
    s = text(rng.randint(0, 40))
    n = len(s)
    held = s.encode(svr)

    # A read at a place, at most some characters, into some room.
    pos = rng.randint(1, n + 2)
    most = rng.choice([0, 0, rng.randint(1, 8)])
    if pos > n + 1:
        room = 64
        print('read', svr, app, hx(held), pos, most, room, '-', 100, 0)
    else:
        # At most MAX output units (a character past the basic plane is
        # two in UTF-16, never split); then what the room takes.
        want = ''
        for c in s[pos - 1:]:
            if most and units(want + c, app) > most:
                break
            want += c
        need = len(want.encode(app)) + term
        room = rng.choice([need, need + 3, max(term, need - rng.randint(1, 9))])
        got = ''
        for c in want:
            if len((got + c).encode(app)) + term > room:
                break
            got += c
        rc = 0 if got == want else 1
        print('read', svr, app, hx(held), pos, most, room, hx(got.encode(app)), rc,
              units(got, app))

    # A write at a place: the characters it covers are replaced, the rest
    # stay; past the end is 100. UTF-16 into a UTF-8 server goes unit by
    # unit, so such writes keep to the basic plane.
    new = text(rng.randint(1, 10), bmp=(app == 'utf-16-le' and svr == 'utf-8'))
    pos = rng.randint(1, n + 2)
    if pos > n + 1:
        print('write', svr, app, hx(held), pos, hx(new.encode(app)), hx(held), 100)
    else:
        after = s[:pos - 1] + new + s[pos - 1 + len(new):]
        print('write', svr, app, hx(held), pos, hx(new.encode(app)), hx(after.encode(svr)), 0)

    # A cut to some characters.
    keep = rng.randint(0, n)
    print('cut', svr, app, hx(held), keep, hx(s[:keep].encode(svr)))
