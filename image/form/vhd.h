// vhd.h --- VHD disks, fixed and dynamic, the form newer simulators write
//
// A VHD disk ends with a 512-byte footer ("conectix", the disk's type and
// size, a checksum); a dynamic disk begins with a copy of it, and holds the
// disk's blocks where they were first written, through a table.  The volume
// is the VHD's virtual disk.  A fixed disk is its data followed by the
// footer, read as a window; a dynamic one is read through libvhdi, loaded
// when the first is met.
#ifndef IMAGE_FORM_VHD_H
#define IMAGE_FORM_VHD_H

#include <string>

#include "image/form/form.h"

namespace dos {

// True when the image holds a VHD footer, at its end or (a dynamic disk's
// copy) at its start, sound or failing its checksum (which the step refuses).
bool isvhd(imagedev& image);

// The step: an image that is a VHD disk is read as its virtual disk.  Zero
// bytes after an 8-inch diskette's size, up to the next whole sector, are the
// VHD's padding, no part of the image: a raw RX01 image (256256 bytes) in a
// VHD of 256512 reads as that image.  A differencing disk, which needs its
// parent, is refused, and so is a damaged one: a footer or header whose
// checksum fails, a block table that puts a block over another, over the
// table, the header or a footer, or past the end of the file.
result pushvhd(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
