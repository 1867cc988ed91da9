# The local date-time of each system time on the command line, in the zone
# the TZ variable names: "t year month day hour minute second" a line.
import datetime
import sys
import time

time.tzset()
for arg in sys.argv[1:]:
    t = int(arg)
    d = datetime.datetime.fromtimestamp(t)
    print(t, d.year, d.month, d.day, d.hour, d.minute, d.second)
