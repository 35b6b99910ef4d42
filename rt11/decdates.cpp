// decdates.cpp --- RT-11 date words and today's date as dd-Mon-yy text
//
// The date word holds the year - 1972 in bits 4-0, the day in bits 9-5 and the
// month in bits 13-10.  Bit 14 is the low age bit: set, the year is 32 later
// (RT-11 dates from 2004 on).  Bit 15 is not read.
#include "rt11/decdates.h"

#include <cstdio>

#include "rt11/dos/dos.h"

const char* const mon[13] = {
    "Duh", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

static void format_date(char* dest, int day, int month, int year)
{
    const char* mtext = (month >= 0 && month <= 12) ? mon[month] : "???";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%3s-%02d", day % 100, mtext, year % 100);
    for (int i = 0; i < 9; i++)
        dest[i] = buf[i];
    dest[9] = '\0';
}

void rtdatetodec(char* dest, unsigned short rtdate)
{
    int rtyear = (rtdate & 037) + 1972 + ((rtdate & 040000) ? 32 : 0);
    int rtday = (rtdate >> 5) & 037;
    int rtmonth = (rtdate >> 10) & 017;
    format_date(dest, rtday, rtmonth, rtyear);
}

void getdecdate(char* dest)
{
    dos::date dats;
    dos::getdate(&dats);
    format_date(dest, dats.da_day, dats.da_mon, dats.da_year);
}
