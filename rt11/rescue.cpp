// rescue.cpp --- what an entry that is no permanent file still tells: deleted and tentative files, names for their copies
#include "rt11/rescue.h"

#include <cstring>

#include "rt11/rad50.h"

namespace rt11 {

// True when the name words are filler, no file's name: all three 0; the
// free area's own name, " EMPTY.FIL" or "EMPTY.FIL" (INITIALIZE and
// SQUEEZE give it); a blank name with the extension FIL; or all three the
// ASCII blanks 0x2020 ("EEXEEX.EEX" in RAD50), which some writers of free
// areas leave.
static bool fillername(const direntry& e)
{
    if (e.name[0] == e.name[1] && e.name[1] == e.name[2] && (e.name[0] == 0 || e.name[0] == 0x2020))
        return true;
    char text[10];
    r50toa(text, e.name[0]);
    r50toa(text + 3, e.name[1]);
    r50toa(text + 6, e.name[2]);
    return std::strcmp(text, " EMPTYFIL") == 0 || std::strcmp(text, "EMPTY FIL") == 0 ||
           std::strcmp(text, "      FIL") == 0;
}

areakind kindof(const direntry& e)
{
    if (e.status & E_PERM)
        return areakind::permanent;
    if (fillername(e))
        return areakind::unused;
    if (e.status & E_TENT)
        return areakind::tentative;
    if (e.status & E_MPTY)
        return areakind::deleted;
    return areakind::unused;
}

const char* kindword(areakind k)
{
    switch (k) {
    case areakind::deleted: return "deleted";
    case areakind::tentative: return "tentative";
    default: return nullptr;
    }
}

std::string nthname(const std::string& name, unsigned n)
{
    if (n < 2)
        return name;
    std::size_t dot = name.rfind('.');
    std::string tag = "~" + std::to_string(n);
    return dot == std::string::npos || dot == 0 ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
}

}   // namespace rt11
