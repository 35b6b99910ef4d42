// decdates.h --- RT-11 date words and today's date as dd-Mon-yy text
#ifndef RT11_DECDATES_H
#define RT11_DECDATES_H

#include <ctime>

#include "dos/dos.h"

extern const char* const mon[13];

// Writes the nine-character date text of an RT-11 date word and a NUL (10 bytes).
void rtdatetodec(char* dest, unsigned short rtdate);
// Writes today's date text and a NUL (10 bytes).  When today cannot be had
// (SOURCE_DATE_EPOCH is no date) the program ends with a message.
void getdecdate(char* dest);
// The day of an RT-11 date word, as the listing shows it: false when the word
// is no real date (0, month 0 or 13-15, a day the month does not have).
bool rtdatetodate(unsigned short rtdate, dos::date* d);
// Local midnight of the day of an RT-11 date word (the time zone's own, its
// summer time included), or undated when the word is no date.
std::time_t localmidnight(unsigned short rtdate, std::time_t undated);
// The date word of a day of 1972 to 2099: the year - 1972 in bits 4-0 and its
// age (32 years each) in bits 15-14; 0, no date, for a day outside them.
unsigned short dectortdate(const dos::date& d);

#endif
