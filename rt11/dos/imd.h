// imd.h --- ImageDisk (.IMD) captures of diskettes, decoded into an image device
#ifndef RT11_DOS_IMD_H
#define RT11_DOS_IMD_H

#include <memory>
#include <string>

#include "rt11/dos/volume.h"

namespace dos {

// True when the image begins with the ImageDisk signature "IMD ".
bool imd_signature(imagedev& file);

// Decodes the ImageDisk capture in file.  An 8-inch capture (77 cylinders, one
// head, 26 sectors of 128 or 256 bytes from cylinder 1 on) becomes a raw image in
// physical order with layout RX01 or RX02; a capture of 512-byte sectors becomes a
// logical image (layout LOGICAL).  Sectors that are unavailable or carry a data
// error fail when read.  Anything else: null, with the message set.
std::unique_ptr<imagedev> imd_open(imagedev& file, const std::string& name, int& layout);

}  // namespace dos

#endif
