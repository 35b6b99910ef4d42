// rtfile.cpp --- RT-11 file specifications: parsing, matching, printing
#include "rt11/rtfile.h"

#include <cstring>
#include <iostream>

RTfile::RTfile()
{
    drive[0] = 'D';
    drive[1] = '\0';
    std::memset(name, 0, sizeof name);
    std::memset(ext, 0, sizeof ext);
}

RTfile::RTfile(char* fspec) : RTfile()
{
    for (char* cp = fspec; *cp; cp++)
        if (*cp >= 'a' && *cp <= 'z')
            *cp = static_cast<char>(*cp - 'a' + 'A');

    char* drv = std::strchr(fspec, ':');
    char* dot = std::strchr(fspec, '.');

    if (drv && drv > fspec && drv[-1] >= 'A' && drv[-1] <= 'Z')
        drive[0] = drv[-1];

    char* np = drv ? drv + 1 : fspec;
    long nln = dot ? dot - np : static_cast<long>(std::strlen(np));
    if (nln < 0)
        nln = 0;
    if (nln > 6)
        nln = 6;
    std::memcpy(name, np, nln);

    bool duh = true;
    for (int i = 0; i < 6 && name[i]; i++)
        if (name[i] != ' ')
            duh = false;
    if (duh)
        name[0] = '*';

    if (dot) {
        for (int i = 0; i < 3 && dot[1 + i]; i++)
            ext[i] = dot[1 + i];
    } else {
        ext[0] = '*';
    }
}

// Compares a field of n positions.  A "*" before the pattern's first NUL stands
// for any rest of the field; "?" for any character or none; every other byte,
// NULs included, must be equal.
static bool fieldmatch(const char* pattern, const char* candidate, int n)
{
    bool text = true;   // still before the pattern's first NUL
    for (int i = 0; i < n; i++) {
        if (pattern[i] == '\0')
            text = false;
        if (text && pattern[i] == '*')
            return true;
        if (pattern[i] != '?' && pattern[i] != candidate[i])
            return false;
    }
    return true;
}

int RTfile::testRTspec(const RTfile& infile) const
{
    if (name[0] == '*' && ext[0] == '*')
        return 1;
    return fieldmatch(name, infile.name, 6) && fieldmatch(ext, infile.ext, 3) ? 1 : 0;
}

void RTfile::print() const
{
    std::cout << drive << ':' << name << '.' << ext;
}
