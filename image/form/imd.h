// imd.h --- ImageDisk (.IMD) captures of diskettes, decoded into an image device
#ifndef IMAGE_FORM_IMD_H
#define IMAGE_FORM_IMD_H

#include <string>

#include "image/form/form.h"

namespace dos {

// True when the image begins with the ImageDisk signature "IMD ".
bool imdsignature(imagedev& file);

// The step, for an image that bears the signature: the capture is decoded and the diskette pushed on
// the stack.  An 8-inch capture (77 cylinders, one head, 26 sectors of 128 or
// 256 bytes from cylinder 1 on) is read in physical order; a capture of
// 512-byte sectors is a logical image, unless it has an RX50's shape (one
// side, sectors 1 to 10) and p finds the directory only in the drive's order
// (rx50.h).  Sectors that are unavailable or carry
// a data error fail when read.  Any other capture is refused with the reason.
result pushimd(devstack& stack, const std::string& name, probe p);

// The same for the ImageDisk bytes on top of stack, whatever their signature:
// a capture of another form made into one (teledisk.h); kind is what messages
// call the capture ("Teledisk capture").
result pushcapture(devstack& stack, const std::string& name, probe p, const std::string& kind);

}   // namespace dos

#endif
