// simhtrailer.cpp --- the metadata trailer a simulator appends to the disk images it writes
#include "tests/support/simhtrailer.h"

#include <cstring>

namespace vb {

unsigned long crc32(const std::string& bytes)
{
    // The register starts as all ones and is inverted at the end; bits go in lowest first, hence
    // the right shifts.
    unsigned long c = 0xFFFFFFFFUL;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
    }
    return c ^ 0xFFFFFFFFUL;
}

static void put32(std::string& t, std::size_t at, unsigned long v)
{
    // The highest byte goes first: 512 is stored as 00 00 02 00.
    for (int i = 0; i < 4; i++)
        t[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

std::string withtrailer(const std::string& image, const std::string& drivetype, unsigned sectorsize, bool goodcrc)
{
    std::string t(512, '\0');
    std::memcpy(&t[0], "simh", 4);
    t.replace(0x04, 10, "PDP-11 4.0");
    // Replacing as many bytes as are put in keeps the trailer at 512 bytes and the later offsets
    // true.
    t.replace(0x44, drivetype.size(), drivetype);
    put32(t, 0x54, sectorsize);
    put32(t, 0x58, image.size() / sectorsize);
    put32(t, 0x5C, 2);
    t.replace(0x60, 24, "Mon Dec 21 10:00:00 2026");
    t[0x60 + 64] = 4;
    t[0x60 + 65] = 0;
    // Comes last, since the sum covers every field set above.
    put32(t, 508, crc32(t.substr(0, 508)) + (goodcrc ? 0 : 1));
    return image + t;
}

}   // namespace vb
