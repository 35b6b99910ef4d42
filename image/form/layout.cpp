// layout.cpp --- the forms an image may take, recognised at the top of its stack
#include "image/form/layout.h"

#include "image/form/imd.h"
#include "image/form/rx50.h"
#include "image/form/rxdev.h"
#include "image/form/trailer.h"
#include "image/form/vhd.h"

namespace dos {

// In the order they are recognised; a new form is one line here.
static const layoutstep STEPS[] = {
    pushvhd,       // a VHD disk, read as its virtual disk
    pushtrailer,   // a simulator's metadata trailer, cut off
    pushimd,       // an ImageDisk capture, decoded
    pushrx50,      // a raw RX50 diskette, in the drive's order
    pushrx,        // a raw 8-inch diskette, in physical order
};

result chooselayout(devstack& stack, const std::string& name, probe p)
{
    for (layoutstep step : STEPS) {
        result r = step(stack, name, p);
        if (!r.ok)
            return r;
    }
    return success();
}

}   // namespace dos
