// foreign.h --- the signatures of the image forms and file systems people meet that are not read here
//
// An image that holds no RT-11 directory is refused in any case; when it is one
// of these forms, the refusal names it, and says what to do, instead of
// reporting its block 6 as a damaged directory.  Each is a row of the table of
// forms (layout.cpp) with no reader; the table asks only where the probe finds
// no directory, so no RT-11 volume is ever taken for one of them.  Each test
// is true when the image on top of a stack bears the form's signature.
#ifndef IMAGE_FORM_FOREIGN_H
#define IMAGE_FORM_FOREIGN_H

#include "image/dev/imagedev.h"

namespace dos {

// CopyQM: "CQ" and 0x14.
bool iscopyqm(imagedev& image);
// The HxC floppy emulator's HFE: "HXCPICFE" or "HXCHFEV3".
bool ishfe(imagedev& image);
// A SuperCard Pro flux image: "SCP" and a header of 16 bytes.
bool isscp(imagedev& image);
// D88: a header whose disk size is the file's, a known media type, a first
// track after the track table.
bool isd88(imagedev& image);
// A DOS (FAT) boot sector: a jump, a BIOS parameter block of sizes that can
// be, and 55 AA.
bool isfat(imagedev& image);
// A Files-11 home block: "DECFILE11A" or "B" at byte 0760 of block 1.
bool isfiles11(imagedev& image);
// A master file directory at block 1 of one user, [1,1] (XXDP+), or of
// several (DOS-11).
bool isxxdp(imagedev& image);
bool isdos11(imagedev& image);
// A RSTS/E pack label at block 1.
bool isrsts(imagedev& image);
// An OS/8 directory at block 1, 12-bit words in 16.
bool isos8(imagedev& image);
// A Unix V6 or V7 super block at block 1, its root directory's inode in block 2.
bool isunixfs(imagedev& image);

}   // namespace dos

#endif
