// rad50.cpp --- RAD50 words of RT-11 directory names
#include "rt11/rad50.h"

// Converts between text and RAD50 words, three base-40 digits with the first character highest;
// lower case is folded to upper on the way in.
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
    // The last character is the lowest digit, so dest fills from the right; anything above three
    // digits (64000 and up) is dropped.
    for (int k = 2; k >= 0; k--) {
        dest[k] = r50char(src % 40);
        src /= 40;
    }
    dest[3] = '\0';
}

int r50code(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 1;
    if (c >= '0' && c <= '9')
        return c - '0' + 30;
    switch (c) {
    case ' ': return 0;
    case '$': return 27;
    case '.': return 28;
    case '/': return 29;
    default: return -1;
    }
}

bool atorad50(const char* text, unsigned n, unsigned& word)
{
    word = 0;
    for (unsigned k = 0; k < 3; k++) {
        int code = k < n ? r50code(text[k]) : 0;
        if (code < 0)
            return false;
        // "ABC" gives (1 * 40 + 2) * 40 + 3 = 1683.
        word = word * 40 + static_cast<unsigned>(code);
    }
    return true;
}
