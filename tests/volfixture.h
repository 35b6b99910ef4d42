// volfixture.h --- binding builder volumes to drives, and capturing what the reader prints
#ifndef TESTS_VOLFIXTURE_H
#define TESTS_VOLFIXTURE_H

#include <iostream>
#include <sstream>
#include <string>

#include "rt11/dos/dos.h"
#include "tests/support/volbuilder.h"

// Holds an image's bytes bound to a drive for the life of the object.
struct boundvolume {
    vb::bytes bytes;
    int drive;
    boundvolume(const vb::bytes& image, char letter = 'D') : bytes(image), drive(letter - 'A')
    {
        dos::bindmemory(drive, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        "test.dsk");
    }
    ~boundvolume() { dos::bindmemory(drive, nullptr, 0, nullptr); }
};

// Standard output written while f runs.
template <class F>
std::string captured(F f)
{
    std::ostringstream s;
    auto* old = std::cout.rdbuf(s.rdbuf());
    f();
    std::cout.rdbuf(old);
    return s.str();
}

// The volume of the listing example: one segment, first area at block 14.
inline vb::volume example_volume()
{
    vb::volume v;
    v.volid = "WORKDISK";
    v.owner = "LAB 4";
    v.sysid = "PDP11 SYS";
    vb::segment s;
    s.strt = 14;
    s.entries = {
        vb::file("PROG.MAC", 12, vb::dateword(12, 3, 1985), true),
        vb::file("PROG.OBJ", 3, vb::dateword(12, 3, 1985)),
        vb::unused(40),
        vb::file("NOTES", 6, vb::dateword(2, 1, 1986)),
        vb::unused(419),
    };
    v.segments = {s};
    return v;
}

inline const char* example_listing()
{
    return "\n"
           "Directory of RT-11 diskette\n"
           "\n"
           " 21-Dec-90\n"
           " Volume ID: WORKDISK    \n"
           " Owner    : LAB 4       \n"
           " System ID: PDP11 SYS   \n"
           "PROG  .MAC     12P 12-Mar-85    14\n"
           "PROG  .OBJ      3  12-Mar-85    26\n"
           "<Unused>       40               29\n"
           "NOTES .         6  02-Jan-86    69\n"
           "<Unused>      419               75\n"
           "  3 Files, 21 Blocks\n"
           " 459 Free blocks\n";
}

// 21 December 1990, the listing example's today.
#define EXAMPLE_EPOCH "661737600"

#endif
