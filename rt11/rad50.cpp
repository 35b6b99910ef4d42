// rad50.cpp --- RAD50 words of RT-11 directory names
#include "rt11/rad50.h"

static char r50char(unsigned long code)
{
    if (code == 0)
        return ' ';
    if (code <= 26)
        return static_cast<char>('A' + code - 1);
    if (code == 27)
        return '$';
    return static_cast<char>(code + 18);   // 28 '.', 29 '/', 30-39 '0'-'9'
}

void r50toa(char* dest, unsigned long src)
{
    for (int k = 2; k >= 0; k--) {
        dest[k] = r50char(src % 40);
        src /= 40;
    }
    dest[3] = '\0';
}
