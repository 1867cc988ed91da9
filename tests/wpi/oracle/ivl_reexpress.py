# Day-time intervals re-expressed in the interval structure's kinds, with
# timedelta as the arithmetic: the value's total microseconds divided into
# the target's units. Output lines:
#   qualifier days hours minutes seconds micros kind rc sign f0 f1 f2 f3 f4
# where f are day, hour, minute, second and fraction (ns); rc is 70000,
# 70005 (a non-zero part below the last field dropped) or -70012 (the
# leading field beyond u32; then the fields are 0).
import datetime
import random

rng = random.Random(20261214)
# Qualifier -> the fields it carries (0 days .. 4 micros).
QUALS = {3: (0,), 4: (0, 1), 5: (0, 1, 2), 6: (0, 1, 2, 3, 4), 7: (1,), 8: (1, 2),
         9: (1, 2, 3, 4), 10: (2,), 11: (2, 3, 4), 12: (3, 4)}
# Kind -> its units, largest first (0 day, 1 hour, 2 minute, 3 second).
KINDS = {3: (0,), 4: (1,), 5: (2,), 6: (3,), 8: (0, 1), 9: (0, 1, 2), 10: (0, 1, 2, 3),
         11: (1, 2), 12: (1, 2, 3), 13: (2, 3)}
UNIT = [datetime.timedelta(days=1), datetime.timedelta(hours=1), datetime.timedelta(minutes=1),
        datetime.timedelta(seconds=1)]
LIMIT = [10**9, 23, 59, 59, 999999]


def value(q):
    f = [0] * 5
    fields = QUALS[q]
    for i, k in enumerate(fields):
        if i == 0 and k != 4:
            f[k] = rng.choice([0, 1, 23, 24, 50, 59, 60, 1439, 1440, 86399, 86400,
                               49710, 49711, 2**31 - 1, 4294967295 // 60, 71582789,
                               rng.randint(0, 99999), rng.randint(0, 2**31 - 1)])
            # timedelta holds under a thousand million days.
            f[k] = min(f[k], 999999999)
        else:
            f[k] = rng.choice([0, 0, 1, LIMIT[k], rng.randint(0, LIMIT[k])])
    if rng.random() < 0.4:
        f = [-x for x in f]
    return f


def total(f):
    # Magnitudes of each field, as the value's sign applies to every field.
    return (datetime.timedelta(days=abs(f[0])) + datetime.timedelta(hours=abs(f[1])) +
            datetime.timedelta(minutes=abs(f[2])) + datetime.timedelta(seconds=abs(f[3])) +
            datetime.timedelta(microseconds=abs(f[4])))


rows = []
for q in QUALS:
    for _ in range(60):
        rows.append((q, value(q)))
    rows.append((q, [0] * 5))
for q, f in rows:
    t = total(f)
    neg = any(x < 0 for x in f)
    for kind, units in KINDS.items():
        out = [0] * 5
        lead = t // UNIT[units[0]]
        rem = t % UNIT[units[0]]
        if lead > 4294967295:
            print(q, *f, kind, -70012, 0, *out)
            continue
        out[units[0]] = lead
        for u in units[1:]:
            out[u] = rem // UNIT[u]
            rem = rem % UNIT[u]
        if units[-1] == 3:
            out[4] = rem.microseconds * 1000
            rem = datetime.timedelta(0)
        rc = 70005 if rem else 70000
        sign = 1 if neg and any(out) else 0
        print(q, *f, kind, rc, sign, *out)
