// imagepath.h --- what a VOL_<L> value names: a host file, and after an "@" a file of an archive or a partition
//
// VOL_D=rd54.dsk@2 is partition 2 of rd54.dsk, VOL_D=disks.zip@rk1.dsk the file
// rk1.dsk of an archive, VOL_D=disks.zip@rd54.dsk@2 a partition of that, and
// VOL_D=rl0.dsk@LD1.DSK the file LD1.DSK of the volume rl0.dsk, read as a
// volume in turn: after the "@" of a volume, digits alone are a partition and a
// name with a "." is a file of it.  The forms compose (kit.zip@rl0.dsk@LD1.DSK),
// volumes inside volumes to the depth volfile.h allows.  A name that exists
// as a file is that file, whatever "@" it holds.
#ifndef IMAGE_FORM_IMAGEPATH_H
#define IMAGE_FORM_IMAGEPATH_H

#include <string>

#include "image/dev/imagedev.h"
#include "image/form/form.h"

namespace dos {

struct imagepath {
    std::string path;   // the host file (for bytes in memory, what messages call them)
    bool at = false;    // an "@" follows the path
    std::string rest;   // what follows that "@"
};

// The host file value names: the whole value when it exists (or when no part
// of it before an "@" does), else the longest part before an "@" that exists.
imagepath splitimage(const std::string& value);

// True when text is a partition number, decimal digits and nothing else;
// n is its value, or a value beyond any disk's partitions when it is longer.
bool partnumber(const std::string& text, unsigned long& n);

// Which image of the file the path names, once the file is read.
struct imagechoice {
    std::string name;         // the image in messages: the path as given, "@" and all
    std::string base;         // the same without the partition number
    unsigned long part = 0;   // the partition
    std::string typed;        // the partition number as given
    bool partnamed = false;   // the path names the partition (plain paths are partition 0)
    std::string file;         // a file of the volume, itself the image meant; empty: none
    bool more = false;        // an "@" follows the file
    std::string after;        // what follows it
    std::string warning;      // what unpacking read past, for standard error; empty: nothing
};

// Reads the "@" part of ip as that of an image that is neither compressed
// nor an archive: a partition number, a file of its volume, or both.
result choosepath(const imagepath& ip, imagechoice& c);

// Reads the "@" part of ip against the file on top of stack.  A compressed
// file or an archive is unpacked, within limit bytes, and the unpacked image
// pushed on the stack: of an archive, the file that ip names, or its only
// file.  What remains after "@" is a partition number, a
// file of the volume (c.file, read by the caller once the volume is laid out),
// or both.  var
// names the binding in the message on picking one file of several; p weighs
// the weak signatures of packed forms (unpack.h).
result chooseimage(devstack& stack, const imagepath& ip, const std::string& var, unsigned long long limit, probe p,
                   imagechoice& c);

}   // namespace dos

#endif
