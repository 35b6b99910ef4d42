// vhdilib.cpp --- libvhdi, loaded when an image first needs it
#include "image/form/vhdilib.h"

#include "image/base/dynlib.h"

#ifndef VOL_LIBVHDI_SONAME
// Binds libvhdi at run time: the first call of loadvhdilib opens the shared object and fills one
// static table of function pointers, and later calls hand back that same table or the same failure
// text. A caller must test the result for null before calling through it.
#define VOL_LIBVHDI_SONAME "libvhdi.so.1"
#endif

namespace dos {

namespace {

template <typename F>
bool symbol(void* handle, const char* name, F& f, std::string& why)
{
    return dynsymbol(handle, VOL_LIBVHDI_SONAME, name, f, why);
}

std::string load(vhdilib& lib)
{
    std::string why;
    void* h = opendynlib(VOL_LIBVHDI_SONAME, why);
    if (!h)
        return why;
    // The chain stops at the first lookup that fails, leaving the later pointers unset;
    // loadvhdilib then returns null, so a half-filled table is not handed out.
    if (symbol(h, "libvhdi_file_initialize", lib.file_initialize, why) &&
        symbol(h, "libvhdi_file_free", lib.file_free, why) && symbol(h, "libvhdi_file_open", lib.file_open, why) &&
        symbol(h, "libvhdi_file_close", lib.file_close, why) &&
        symbol(h, "libvhdi_file_read_buffer_at_offset", lib.read_at, why) &&
        symbol(h, "libvhdi_file_get_media_size", lib.media_size, why) &&
        symbol(h, "libvhdi_error_sprint", lib.error_sprint, why) &&
        symbol(h, "libvhdi_error_free", lib.error_free, why))
        return "";
    return why;
}

}   // namespace

std::string vhdilib::why(libvhdi_error_t*& error) const
{
    if (!error)
        return "failed";
    char text[512];
    std::string s = error_sprint(error, text, sizeof text) > 0 ? text : "failed";
    error_free(&error);
    // libvhdi's text runs from the outermost call inward, a line each: the
    // first says what failed.
    std::size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

const vhdilib* loadvhdilib(std::string& why)
{
    static vhdilib lib;
    // A static initialiser runs once, so a failed load is not tried again; an empty string means
    // success.
    static const std::string failed = load(lib);
    why = failed;
    return failed.empty() ? &lib : nullptr;
}

}   // namespace dos
