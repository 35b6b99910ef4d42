// foreign.h --- the image forms and file systems people meet that are not read here, named by their signatures
//
// An image that holds no RT-11 directory is refused in any case; when it is one
// of the forms below, the refusal names it, and says what to do, instead of
// reporting its block 6 as a damaged directory.  The test runs only where the
// probe finds no directory, so no RT-11 volume is ever taken for one of them.
#ifndef IMAGE_FORM_FOREIGN_H
#define IMAGE_FORM_FOREIGN_H

#include <string>

#include "image/dev/imagedev.h"
#include "image/form/form.h"

namespace dos {

// What image holds when it is a form not read: "a Teledisk image", with what
// to do about it in todo; empty when it is none of them.
std::string foreignform(imagedev& image, std::string& todo);

// Fails, saying that who ("drive D:") holds a form not read, when the image on
// top of stack holds no RT-11 directory (p) and is such a form.
result refuseforeign(devstack& stack, const std::string& who, probe p);

}   // namespace dos

#endif
