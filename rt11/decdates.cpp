// decdates.cpp --- RT-11 date words and today's date as dd-Mon-yy text
//
// The date word holds the year - 1972 in bits 4-0, the day in bits 9-5 and the
// month in bits 13-10.  Bits 15-14 are the age: each counts 32 years more, so
// the word holds 1972 to 2099 (RT-11 writes age 1 from 2004 on, age 2 from
// 2036, age 3 from 2068).
#include "rt11/decdates.h"

#include <cstdio>
#include <iostream>
#include <string>

const char* const mon[13] = {
    "Duh", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

static void formatdate(char* dest, int day, int month, int year)
{
    const char* mtext = (month >= 0 && month <= 12) ? mon[month] : "???";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%3s-%02d", day % 100, mtext, year % 100);
    for (int i = 0; i < 9; i++)
        dest[i] = buf[i];
    dest[9] = '\0';
}

static void split(unsigned short rtdate, dos::date* d)
{
    d->da_year = 1972 + 32 * ((rtdate >> 14) & 3) + (rtdate & 037);
    d->da_day = (rtdate >> 5) & 037;
    d->da_mon = (rtdate >> 10) & 017;
}

void rtdatetodec(char* dest, unsigned short rtdate)
{
    dos::date d;
    split(rtdate, &d);
    formatdate(dest, d.da_day, d.da_mon, d.da_year);
}

bool rtdatetodate(unsigned short rtdate, dos::date* d)
{
    static const int days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    split(rtdate, d);
    if (d->da_mon < 1 || d->da_mon > 12 || d->da_day < 1 || d->da_day > days[d->da_mon])
        return false;
    bool leap = d->da_year % 4 == 0 && (d->da_year % 100 != 0 || d->da_year % 400 == 0);
    return !(d->da_mon == 2 && d->da_day == 29 && !leap);
}

unsigned short dectortdate(const dos::date& d)
{
    if (d.da_year < 1972 || d.da_year > 2099 || d.da_mon < 1 || d.da_mon > 12 || d.da_day < 1 || d.da_day > 31)
        return 0;
    unsigned y = static_cast<unsigned>(d.da_year - 1972);
    return static_cast<unsigned short>((y >> 5) << 14 | static_cast<unsigned>(d.da_mon) << 10 |
                                       static_cast<unsigned>(d.da_day) << 5 | (y & 037));
}

void getdecdate(char* dest)
{
    dos::date dats;
    bool ok;
    {
        std::string why;
        ok = dos::getdate(&dats, &why) == 0;
        if (!ok)
            std::cerr << dos::progname() << ": " << why << '\n';
    }
    if (!ok)
        dos::exit(1);   // after the message's text is gone: exit may not return
    formatdate(dest, dats.da_day, dats.da_mon, dats.da_year);
}

std::time_t localmidnight(unsigned short rtdate, std::time_t undated)
{
    dos::date d;
    if (!rtdatetodate(rtdate, &d))
        return undated;
    struct tm t {};
    t.tm_year = d.da_year - 1900;
    t.tm_mon = d.da_mon - 1;
    t.tm_mday = d.da_day;
    t.tm_isdst = -1;
    return std::mktime(&t);
}
