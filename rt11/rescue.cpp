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

// A name field up to its first NUL, a separator in it as "_".
static std::string field(const char* c, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n && c[i]; i++)
        s += (c[i] == '/' || c[i] == '\\') ? '_' : c[i];
    return s;
}

std::string hostname(const RTfile& f)
{
    // NAME.EXT, as a copy composes it before the host drops the "." of an
    // empty extension.
    std::string name = field(f.name, sizeof f.name) + "." + field(f.ext, sizeof f.ext);
    // A stem of nothing but dots (none, "." or "..") would be the directory
    // itself or its parent: its dots become "_", and nothing becomes "_".
    std::size_t stem = name.back() == '.' ? name.size() - 1 : name.size();
    if (stem <= 2 && name.find_first_not_of('.') >= stem) {
        if (stem == 0)
            name.insert(0, "_");
        else
            name.replace(0, stem, stem, '_');
    }
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    return name;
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
