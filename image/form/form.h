// form.h --- what an image form implements: a step that recognises it and pushes its filter
#ifndef IMAGE_FORM_FORM_H
#define IMAGE_FORM_FORM_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// True when the image, read as 512-byte blocks from byte 0, holds the file
// structure that the reader above the host layer expects.  The host layer
// knows bytes and blocks only; the reader supplies this.
using probe = bool (*)(imagedev& image);

// A step: success when its form is not there or its filter was pushed; a
// failure with the reason when the form is there but cannot be read.
using layoutstep = result (*)(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
