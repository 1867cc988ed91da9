# TIMESTAMP WITH LOCAL TIME ZONE values moved from the database's zone to the
# session's, with datetime as the calendar. Output lines:
#   year month day hour minute second micros session_tz db_tz
#   -> year month day hour minute second micros
# (the moved value; a value the move would take past 9999 stays as stored).
import datetime
import random

rng = random.Random(20261214)
zones = [0, 60, -60, 480, -480, 840, -779, 330, 1, -1, 720, -719, -720]
starts = [datetime.datetime(2024, 2, 28, 23, 30), datetime.datetime(2024, 2, 29, 0, 15),
          datetime.datetime(2024, 2, 29, 23, 59, 59, 999999), datetime.datetime(2023, 2, 28, 23, 0),
          datetime.datetime(2000, 2, 29, 12, 0), datetime.datetime(1900, 2, 28, 22, 0),
          datetime.datetime(2024, 12, 31, 23, 30), datetime.datetime(2025, 1, 1, 0, 10),
          datetime.datetime(9999, 12, 31, 23, 0), datetime.datetime(2024, 1, 1, 23, 30),
          datetime.datetime(2100, 2, 28, 22, 0), datetime.datetime(2100, 3, 1, 1, 0),
          datetime.datetime(1601, 1, 1, 0, 30), datetime.datetime(1600, 12, 31, 23, 30),
          datetime.datetime(9998, 12, 31, 23, 30), datetime.datetime(2024, 4, 30, 23, 59, 59),
          datetime.datetime(2024, 5, 1, 0, 0, 0, 1)]
for y, m in [(1900, 2), (2000, 2), (2023, 2), (2024, 2), (2024, 6), (2024, 12), (2025, 1)]:
    end = (datetime.date(y + m // 12, m % 12 + 1, 1) - datetime.timedelta(days=1)).day
    for d in (1, end):
        for h in (0, 1, 12, 22, 23):
            starts.append(datetime.datetime(y, m, d, h, 59 if h else 0))
for _ in range(400):
    starts.append(datetime.datetime(rng.randint(1900, 9998), rng.randint(1, 12), rng.randint(1, 28),
                                    rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
                                    rng.randint(0, 999999)))
for v in starts:
    s, d = rng.choice(zones), rng.choice(zones)
    try:
        w = v + datetime.timedelta(minutes=s - d)
    except OverflowError:
        w = v
    if w.year > 9999:
        w = v
    print(v.year, v.month, v.day, v.hour, v.minute, v.second, v.microsecond, s, d,
          w.year, w.month, w.day, w.hour, w.minute, w.second, w.microsecond)
