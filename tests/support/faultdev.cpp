// faultdev.cpp --- a filter that fails chosen blocks and counts reads, for tests and fuzzing
#include "tests/support/faultdev.h"

namespace dos {

// Checks each read against an ordered set of failed block numbers before handing it to the device
// below, and shortens host spans by the same set.
faultdev::faultdev(imagedev& below_, const std::string& name_) : below(below_), name(name_), count(0), failed(0) {}

result faultdev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    count++;
    if (len > 0) {
        // The set is ordered, so the lowest failed block at or after the first one read decides:
        // off 1000 with len 100 covers blocks 1 to 2.
        auto hit = bad.lower_bound(off / SECTOR);
        if (hit != bad.end() && *hit <= (off + len - 1) / SECTOR) {
            failed++;
            return failure(name + ": block " + std::to_string(*hit) + ": Input/output error");
        }
    }
    return below.readat(off, len, buf);
}

unsigned long long faultdev::hostspan(unsigned long long off, unsigned long long len, int& fd,
                                      unsigned long long& hostoff) const
{
    auto hit = bad.lower_bound(off / SECTOR);
    if (hit != bad.end()) {
        // Zero when off lies inside the failed block itself.
        unsigned long long good = *hit * SECTOR > off ? *hit * SECTOR - off : 0;
        if (good < len)
            len = good;
    }
    return len > 0 ? below.hostspan(off, len, fd, hostoff) : 0;
}

}   // namespace dos
