// filedev.h --- the host backend: an image file or block device, opened read-only
#ifndef IMAGE_DEV_FILEDEV_H
#define IMAGE_DEV_FILEDEV_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Opens path as an image and pushes it on stack: a regular file or a block
// device, never anything that could keep the open or a read waiting (a FIFO,
// a terminal).  what names the binding in the message for anything else
// ("VOL_D").
result pushhostfile(devstack& stack, const std::string& path, const std::string& what);

}   // namespace dos

#endif
