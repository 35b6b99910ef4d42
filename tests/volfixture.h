// volfixture.h --- binding builder volumes to drives, and the volume most listing tests read
#ifndef TESTS_VOLFIXTURE_H
#define TESTS_VOLFIXTURE_H

#include <memory>
#include <string>

#include "dos/drives.h"
#include "dos/host.h"
#include "image/dev/memdev.h"
#include "rt11/rtdisk.h"
#include "tests/support/capture.h"
#include "tests/support/volbuilder.h"

// A stack whose backend holds the image's bytes in memory; tests push their
// filters on it before the volume is made.
inline dos::devstack memorystack(const vb::bytes& image, const std::string& name = "test.dsk")
{
    dos::devstack s;
    s.push(std::make_unique<dos::memdev>(std::vector<unsigned char>(image.begin(), image.end()), name));
    return s;
}

// The volume on top of a stack, its layout chosen as for an image file; null
// when the image is refused (the reason in why).
inline std::unique_ptr<dos::volume> stackvolume(dos::devstack s, const std::string& name = "test.dsk",
                                                std::string* why = nullptr)
{
    dos::result r;
    auto vol = dos::openvolume(std::move(s), name, rt11::holdsdirectory, r);
    if (why)
        *why = r.why;
    return vol;
}

// A volume bound to a drive for the life of the object: the image's bytes, or
// a stack the test built.
struct boundvolume {
    int drive;
    boundvolume(const vb::bytes& image, char letter = 'D') : boundvolume(memorystack(image), letter) {}
    boundvolume(dos::devstack s, char letter = 'D') : drive(letter - 'A')
    {
        dos::thehost().drives.bindvolume(drive, stackvolume(std::move(s)));
    }
    ~boundvolume() { dos::thehost().drives.unbind(drive); }
};

// A 494-block volume of one segment whose first area is block 14: a
// protected PROG.MAC of 12 blocks and PROG.OBJ of 3 (12 March 1985), 40 free
// blocks, NOTES with no extension, 6 blocks (2 January 1986), and the rest
// free.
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

// Its full listing on 21 December 1990.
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

// 21 December 1990 as SOURCE_DATE_EPOCH: the day of example_listing().
#define EXAMPLE_EPOCH "661737600"

#endif
