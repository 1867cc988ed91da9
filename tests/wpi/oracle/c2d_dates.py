# Dates after 1582 as the application may send them, valid or not: each line
# is year, month, day, then 1 when datetime accepts the date, else 0.
import datetime
import random

rng = random.Random(20261218)
rows = [(2024, 2, 29), (2023, 2, 29), (2100, 2, 29), (2000, 2, 29), (1583, 1, 1), (9999, 12, 31),
        (2024, 4, 31), (2024, 13, 1), (2024, 12, 32)]
for _ in range(3000):
    rows.append((rng.randint(1583, 9999), rng.randint(1, 13), rng.randint(1, 32)))
for y, m, d in rows:
    try:
        datetime.date(y, m, d)
        ok = 1
    except ValueError:
        ok = 0
    print(y, m, d, ok)
