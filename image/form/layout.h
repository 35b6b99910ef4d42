// layout.h --- the forms an image may take, recognised at the top of its stack
//
// Each form is a filter and a step that recognises it: the step looks at the
// device on top of the stack and pushes its filter when the form is there.  The
// steps run in a fixed order, so that the forms combine: a trailer is cut off
// before an ImageDisk capture is decoded, and a decoded 8-inch capture is read
// in physical order.
#ifndef IMAGE_FORM_LAYOUT_H
#define IMAGE_FORM_LAYOUT_H

#include <string>

#include "image/form/form.h"

namespace dos {

// Runs every step on stack, which holds the image's backend.  name is what
// messages call the image; p, when not null, decides between layouts that
// images of the same size may have.
result chooselayout(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
