// vhdilib.h --- libvhdi, loaded when an image first needs it
//
// Only a dynamic VHD disk needs libvhdi, and most images are none: it is loaded
// by its shared object's name the first time one is read, as libarchive is
// (archivelib.h), and the functions used are looked up into one table.
#ifndef IMAGE_FORM_VHDILIB_H
#define IMAGE_FORM_VHDILIB_H

#include <libvhdi.h>

#include <string>

namespace dos {

// The functions of libvhdi read here, each of the type its header gives.
struct vhdilib {
    decltype(&::libvhdi_file_initialize) file_initialize;
    decltype(&::libvhdi_file_free) file_free;
    decltype(&::libvhdi_file_open) file_open;
    decltype(&::libvhdi_file_close) file_close;
    decltype(&::libvhdi_file_read_buffer_at_offset) read_at;
    decltype(&::libvhdi_file_get_media_size) media_size;
    decltype(&::libvhdi_error_sprint) error_sprint;
    decltype(&::libvhdi_error_free) error_free;

    // The text of error, which is freed; "failed" when there is none.
    std::string why(libvhdi_error_t*& error) const;
};

// libvhdi, loaded on the first call and kept for the run; null when it cannot
// be loaded or lacks a function, with why saying what failed.
const vhdilib* loadvhdilib(std::string& why);

}   // namespace dos

#endif
