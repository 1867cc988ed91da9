# TIMESTAMP WITH LOCAL TIME ZONE values moved from the database's zone to the
# session's, with datetime as the calendar. Output lines:
#   year month day hour minute second micros session_tz db_tz
#   -> year month day hour minute second micros
# (the moved value; a value the move would take past 9999 stays as stored).
import datetime
import random

rng = random.Random(20261214)
zones = [0, 60, -60, 480, -480, 840, -779, 330, 1, -1]
starts = [datetime.datetime(2024, 2, 28, 23, 30), datetime.datetime(2024, 2, 29, 0, 15),
          datetime.datetime(2024, 2, 29, 23, 59, 59, 999999), datetime.datetime(2023, 2, 28, 23, 0),
          datetime.datetime(2000, 2, 29, 12, 0), datetime.datetime(1900, 2, 28, 22, 0),
          datetime.datetime(2024, 12, 31, 23, 30), datetime.datetime(2025, 1, 1, 0, 10),
          datetime.datetime(9999, 12, 31, 23, 0), datetime.datetime(2024, 1, 1, 23, 30)]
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
