// teledisk.h --- Teledisk (.TD0) captures of diskettes, read through libdsk as ImageDisk captures are
//
// Teledisk captures, plain or in its "advanced compression", are read by
// libdsk (dsklib.h), loaded when the first one is met.  The capture is taken
// whole when it is opened: every track libdsk finds, its sectors in the order
// it gives with their numbers, bytes and state (read, read with a data error,
// or not read), is set down as the ImageDisk capture that holds the same, and
// that capture is decoded as any other (imd.h): an 8-inch diskette in
// physical order, an RX50 in its drive's order, a sector the capture could
// not read failing the blocks that need it.
#ifndef IMAGE_FORM_TELEDISK_H
#define IMAGE_FORM_TELEDISK_H

#include <string>

#include "image/form/form.h"

namespace dos {

// True when the image begins as a Teledisk capture: "TD" (or "td",
// compressed), the volume's sequence 0, a version from 1.0 to 2.1 and a data
// rate of 250, 300 or 500 kbit/s.
bool isteledisk(imagedev& file);

// The most bytes of sectors a capture may give: more than any diskette holds.
const unsigned long long TD_MAXBYTES = 64ull << 20;

// The step, for a capture the table recognised (isteledisk, where the probe
// finds no directory as the bytes stand): the capture is read and its
// diskette pushed as the decoded capture; refused with the reason when
// libdsk cannot be loaded or cannot read it.
result pushteledisk(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
