// dsklib.cpp --- libdsk, loaded when an image first needs it
#include "image/form/dsklib.h"

#include "image/base/dynlib.h"

#ifndef VOL_LIBDSK_SONAME
// Fills one table of libdsk's functions on the first call of loaddsklib() and hands that table, or
// the reason it could not be filled, to each caller.
#define VOL_LIBDSK_SONAME "libdsk.so.4"
#endif

namespace dos {

namespace {

template <typename F>
bool symbol(void* handle, const char* name, F& f, std::string& why)
{
    return dynsymbol(handle, VOL_LIBDSK_SONAME, name, f, why);
}

void quiet(const char*) {}
void quietend() {}

std::string load(dsklib& lib)
{
    std::string why;
    void* h = opendynlib(VOL_LIBDSK_SONAME, why);
    if (!h)
        return why;
    // The chain stops at the first function not found, so no later lookup touches why.
    if (symbol(h, "dsk_open", lib.open, why) && symbol(h, "dsk_close", lib.close, why) &&
        symbol(h, "dsk_getgeom", lib.getgeom, why) && symbol(h, "dsk_ptrackids", lib.trackids, why) &&
        symbol(h, "dsk_xread", lib.xread, why) && symbol(h, "dsk_strerror", lib.strerror, why) &&
        symbol(h, "dsk_reportfunc_set", lib.reportfunc_set, why)) {
        lib.reportfunc_set(quiet, quietend);
        // h stays open, since the table's pointers lead into the library.
        return "";
    }
    return why;
}

}   // namespace

std::string dsklib::why(dsk_err_t err) const
{
    const char* text = strerror(err);
    std::string s = text ? text : "failed";
    // libdsk's texts end with a full stop.
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

const dsklib* loaddsklib(std::string& why)
{
    static dsklib lib;
    // Initialised once, so load() fills lib a single time and a load that failed is not tried
    // again.
    static const std::string failed = load(lib);
    why = failed;
    return failed.empty() ? &lib : nullptr;
}

}   // namespace dos
