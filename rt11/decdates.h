// decdates.h --- RT-11 date words and today's date as dd-Mon-yy text
#ifndef RT11_DECDATES_H
#define RT11_DECDATES_H

extern const char* const mon[13];

// Writes the nine-character date text of an RT-11 date word and a NUL (10 bytes).
void rtdatetodec(char* dest, unsigned short rtdate);
// Writes today's date text and a NUL (10 bytes).
void getdecdate(char* dest);

#endif
