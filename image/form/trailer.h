// trailer.h --- the metadata trailer simulators append to disk images, cut off
#ifndef IMAGE_FORM_TRAILER_H
#define IMAGE_FORM_TRAILER_H

#include <string>

#include "image/form/form.h"

namespace dos {

// The trailer: the last 512 bytes of the image, beginning with "simh"
// (simulator name, drive type, geometry and creation time follow) and ending
// with a big-endian CRC-32 of the 508 bytes before it.
enum { TRAILER_BYTES = 512, TRAILER_CRC = 508 };

// True when the 512 bytes at t are such a trailer: the signature, and the CRC.
bool istrailer(const unsigned char* t);

// True when the image ends with such a trailer.  Bytes that only begin with
// the signature, whose CRC does not match, are part of the image; an end that
// cannot be read is no trailer (the volume's own reads will say why).
bool hastrailer(imagedev& image);

// The step, for an image that hastrailer: it is read as if it ended before
// the trailer, and its layout chosen from what remains.
result pushtrailer(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
