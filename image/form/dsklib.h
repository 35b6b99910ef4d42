// dsklib.h --- libdsk, loaded when an image first needs it
//
// Only a Teledisk capture needs libdsk, and most images are none: it is loaded
// by its shared object's name the first time one is read, as libarchive and
// libvhdi are (archivelib.h, vhdilib.h), and the functions used are looked up
// into one table.
#ifndef IMAGE_FORM_DSKLIB_H
#define IMAGE_FORM_DSKLIB_H

#include <cstddef>   // libdsk.h uses size_t without including it

#include <libdsk.h>

#include <string>

namespace dos {

// The functions of libdsk read here, each of the type its header gives.
struct dsklib {
    decltype(&::dsk_open) open;
    decltype(&::dsk_close) close;
    decltype(&::dsk_getgeom) getgeom;
    decltype(&::dsk_ptrackids) trackids;
    decltype(&::dsk_xread) xread;
    decltype(&::dsk_strerror) strerror;
    decltype(&::dsk_reportfunc_set) reportfunc_set;

    // What libdsk's error err means.
    std::string why(dsk_err_t err) const;
};

// libdsk, loaded on the first call and kept for the run, its reports of work
// in progress (which it prints on the terminal) turned off; null when it
// cannot be loaded or lacks a function, with why saying what failed.
const dsklib* loaddsklib(std::string& why);

}   // namespace dos

#endif
