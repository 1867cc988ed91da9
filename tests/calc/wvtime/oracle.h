// Independent calendars for the date tests: ICU's Gregorian calendar (Julian
// up to 1582-10-04) and Python's datetime, run from the test.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>
#include <vector>

#include "wv_test.h"

namespace oracle
{

struct Ymd {
    int32_t y, m, d;
    bool operator==(const Ymd &o) const { return y == o.y && m == o.m && d == o.d; }
};

// ICU answers in eras; the value library counts astronomical years (year 0
// is 1 BC).
class Icu
{
  public:
    Icu()
    {
        UErrorCode st = U_ZERO_ERROR;
        cal_ = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), st);
        ok_ = U_SUCCESS(st);
    }
    bool ok() const { return ok_; }

    int64_t julian_day(int32_t y, int32_t m, int32_t d)
    {
        UErrorCode st = U_ZERO_ERROR;
        cal_->clear();
        cal_->set(UCAL_ERA, y <= 0 ? icu::GregorianCalendar::BC : icu::GregorianCalendar::AD);
        cal_->set(UCAL_YEAR, y <= 0 ? 1 - y : y);
        cal_->set(UCAL_MONTH, m - 1);
        cal_->set(UCAL_DATE, d);
        return cal_->get(UCAL_JULIAN_DAY, st);
    }

    Ymd date_of(int64_t jd)
    {
        UErrorCode st = U_ZERO_ERROR;
        cal_->clear();
        cal_->set(UCAL_JULIAN_DAY, static_cast<int32_t>(jd));
        const int32_t era = cal_->get(UCAL_ERA, st);
        const int32_t year = cal_->get(UCAL_YEAR, st);
        return {era == icu::GregorianCalendar::BC ? 1 - year : year, cal_->get(UCAL_MONTH, st) + 1,
                cal_->get(UCAL_DATE, st)};
    }

    int32_t month_length(int32_t y, int32_t m)
    {
        UErrorCode st = U_ZERO_ERROR;
        julian_day(y, m, 1);
        return cal_->getActualMaximum(UCAL_DATE, st);
    }

    // Adds months the calendar's way: the day is pinned to the month's end.
    Ymd add_months(Ymd from, int32_t n)
    {
        UErrorCode st = U_ZERO_ERROR;
        julian_day(from.y, from.m, from.d);
        cal_->add(UCAL_MONTH, n, st);
        const int32_t era = cal_->get(UCAL_ERA, st);
        const int32_t year = cal_->get(UCAL_YEAR, st);
        return {era == icu::GregorianCalendar::BC ? 1 - year : year, cal_->get(UCAL_MONTH, st) + 1,
                cal_->get(UCAL_DATE, st)};
    }

  private:
    std::unique_ptr<icu::GregorianCalendar> cal_;
    bool ok_ = false;
};

// The day number from ICU's Julian day: the Julian days before the gap, the
// Gregorian ones after it, shifted onto the count that starts at 0000-01-01.
inline int64_t day_number_of_jd(int64_t jd, bool gregorian)
{
    return jd - (gregorian ? 1721047 : 1721057);
}

struct PyMonth {
    int32_t y, m, first, ordinal, weekday, last;
};

// Python's datetime for every month from 1582-10-15 on.
inline std::vector<PyMonth> python_months()
{
    std::vector<PyMonth> rows;
    const std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/calc/wvtime/date_oracle.py";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return rows;
    PyMonth r{};
    while (fscanf(p, "%d %d %d %d %d %d", &r.y, &r.m, &r.first, &r.ordinal, &r.weekday, &r.last) ==
           6)
        rows.push_back(r);
    pclose(p);
    return rows;
}

} // namespace oracle
