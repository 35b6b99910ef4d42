// layout.h --- the table of the forms an image may take, run on the image at the top of its stack
//
// Each form is a row: its name, how it is recognised, and what it pushes to
// read it.  The rows run in a fixed order, each on what the ones before
// pushed, so that the forms combine: a compressed file is unpacked before the
// trailer at the end of the image inside is cut off, a trailer before an
// ImageDisk capture is decoded, a decoded 8-inch capture is read in physical
// order, and the partition of a big disk is taken before a file of its volume
// is read as a volume in turn, the table running again on it.  The forms that
// are met but not read are rows too, with no reader: their signatures name
// them in the refusal.
#ifndef IMAGE_FORM_LAYOUT_H
#define IMAGE_FORM_LAYOUT_H

#include <string>

#include "image/form/form.h"
#include "image/form/imagepath.h"

namespace dos {

// What the rows share while an image is opened.
struct opening {
    opening(devstack& s, const imagepath& ip, const std::string& binding, probe pr, unsigned long long most)
        : stack(s), at(ip), var(binding), p(pr), limit(most)
    {
    }
    devstack& stack;
    imagepath at;                   // the image on top of the stack, and what follows its "@"
    std::string var;                // the binding, as messages name it (VOL_D, --from)
    probe p;                        // does this hold an RT-11 directory? (form.h)
    unsigned long long limit;       // bytes an image may unpack to
    imagechoice c;                  // which image of the file: its name, partition, file
    unsigned depth = 0;             // volumes it lies in
    unsigned long partitions = 1;   // of the disk it lies on
    std::string shown;              // the image the layers pushed now begin, as the listing names it
    bool inner = false;             // a file of the volume was pushed: the table runs again on it
};

// A row of the table.
struct formstage {
    const char* name;                  // the form; for a form not read, as its refusal names it
    const char* sign;                  // how it is recognised, in words
    bool (*recognise)(opening& o);     // true when the image on top of the stack takes the form
    result (*push)(opening& o);        // pushes what reads it; null: a form not read, refused
    result (*otherwise)(opening& o);   // what is done when it is not recognised; null: nothing
    const char* todo;                  // for a form not read: what to do instead
};

// The rows, in the order they run; count is set to their number.
const formstage* formtable(std::size_t& count);

// Runs the table on the image at the top of o.stack, once: it stops after a
// row that pushed a file of the volume (o.inner), to be run again on it.
result runforms(opening& o);

}   // namespace dos

#endif
