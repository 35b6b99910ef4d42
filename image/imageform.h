// imageform.h --- the forms a new image is written in, by the writers beside the readers of image/form/
#ifndef IMAGE_IMAGEFORM_H
#define IMAGE_IMAGEFORM_H

#include <string>

#include "image/base/result.h"

namespace dos {

// How the blocks of a volume lie in the image file written.
enum class writeform {
    logical,    // block n at byte 512 n
    physical,   // an RX01, RX02 or RX50 diskette as its drive lays it out (image/form/rxdev.h, rx50.h)
    imd         // an ImageDisk capture of the diskette (image/form/imdwrite.h)
};

// The bytes of an image file that holds the volume whose blocks are logical,
// one after another, in form f.  date is the capture's (UTC: year, month,
// day, hour, minute, second), for ImageDisk.  A failure says why the volume
// has no such form (--physical of a volume that is no 8-inch diskette's).
result formimage(const std::string& logical, writeform f, const int date[6], std::string& out);

}   // namespace dos

#endif
