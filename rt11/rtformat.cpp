// rtformat.cpp --- the RT-11 volume format: home block, directory segments, entries
#include "rt11/rtformat.h"

#include <cstring>

namespace rt11 {

void homeblok::load(const unsigned char* block)
{
    // The offsets are octal: 0730 is byte 472, and the third text ends before byte 508. No NUL is
    // added, so a full text has none.
    std::memcpy(rtvol_id, block + 0730, sizeof rtvol_id);
    std::memcpy(rtvol_owner, block + 0744, sizeof rtvol_owner);
    std::memcpy(rtvol_sys_id, block + 0760, sizeof rtvol_sys_id);
}

void direntry::load(const unsigned char* p)
{
    status = word(p);
    name[0] = word(p + 2);
    name[1] = word(p + 4);
    name[2] = word(p + 6);
    leng = word(p + 8);
    // Sign-extended: a stored byte 0377 becomes -1.
    chan = static_cast<signed char>(p[10]);
    jnum = static_cast<signed char>(p[11]);
    date = word(p + 12);
}

void dirblok::load(const unsigned char* seg)
{
    tota = word(seg);
    next = word(seg + 2);
    high = word(seg + 4);
    extr = word(seg + 6);
    strt = word(seg + 8);
    std::memcpy(dir_entry, seg + SEGHEADER, sizeof dir_entry);
}

direntry dirblok::entry(unsigned k) const
{
    direntry e;
    // The caller keeps k below maxentries(), or the read would leave dir_entry. With extr 2 the
    // step is 16, so entry 3 starts at byte 48.
    e.load(dir_entry + k * entrysize());
    return e;
}

bool dirblok::plausiblefirst() const
{
    // The last test caps extr at 1000, so that maxentries() is at least 1.
    return tota >= 1 && tota <= MAXSEGMENTS && next <= tota && high <= tota && extr % 2 == 0 &&
           ENTRYSIZE + extr <= ENTRYAREA;
}

bool plausiblefirstsegment(const unsigned char* seg)
{
    dirblok d;
    d.load(seg);
    return d.plausiblefirst();
}

}   // namespace rt11
