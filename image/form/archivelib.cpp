// archivelib.cpp --- libarchive, loaded when an image first needs it
#include "image/form/archivelib.h"

#include "image/base/dynlib.h"

#ifndef VOL_LIBARCHIVE_SONAME
// A build may define another name beforehand; load opens the library by it and symbol hands it to
// each lookup.
#define VOL_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

namespace dos {

namespace {

// F is deduced from the field passed in, so each entry point is stored with the type its field in
// archivelib declares, and load needs no casts.
template <typename F>
bool symbol(void* handle, const char* name, F& f, std::string& why)
{
    return dynsymbol(handle, VOL_LIBARCHIVE_SONAME, name, f, why);
}

// Loads the library and fills lib; the reason when that fails.  The library
// stays loaded until the process ends.
std::string load(archivelib& lib)
{
    // Empty means success to loadarchivelib, so opendynlib and dynsymbol must leave a reason here
    // whenever they fail.
    std::string why;
    void* h = opendynlib(VOL_LIBARCHIVE_SONAME, why);
    if (!h)
        return why;
    // The chain stops at the first name that is not found, so why speaks of that one and the
    // fields after it are not filled. One missing function refuses the whole library: without
    // archive_read_support_format_rar5, for example, even a gzip image gets no table. A function
    // added to archivelib needs its own line here, or its pointer is never looked up.
    if (symbol(h, "archive_read_new", lib.read_new, why) && symbol(h, "archive_read_free", lib.read_free, why) &&
        symbol(h, "archive_read_support_filter_gzip", lib.support_gzip, why) &&
        symbol(h, "archive_read_support_filter_bzip2", lib.support_bzip2, why) &&
        symbol(h, "archive_read_support_filter_xz", lib.support_xz, why) &&
        symbol(h, "archive_read_support_filter_zstd", lib.support_zstd, why) &&
        symbol(h, "archive_read_support_filter_lzip", lib.support_lzip, why) &&
        symbol(h, "archive_read_support_filter_compress", lib.support_compress, why) &&
        symbol(h, "archive_read_support_filter_lzma", lib.support_lzma, why) &&
        symbol(h, "archive_read_support_filter_lz4", lib.support_lz4, why) &&
        symbol(h, "archive_read_support_format_zip", lib.support_zip, why) &&
        symbol(h, "archive_read_support_format_tar", lib.support_tar, why) &&
        symbol(h, "archive_read_support_format_7zip", lib.support_7zip, why) &&
        symbol(h, "archive_read_support_format_cpio", lib.support_cpio, why) &&
        symbol(h, "archive_read_support_format_iso9660", lib.support_iso9660, why) &&
        symbol(h, "archive_read_support_format_rar", lib.support_rar, why) &&
        symbol(h, "archive_read_support_format_rar5", lib.support_rar5, why) &&
        symbol(h, "archive_read_support_format_raw", lib.support_raw, why) &&
        symbol(h, "archive_read_support_format_empty", lib.support_empty, why) &&
        symbol(h, "archive_read_set_callback_data", lib.set_callback_data, why) &&
        symbol(h, "archive_read_set_read_callback", lib.set_read_callback, why) &&
        symbol(h, "archive_read_set_seek_callback", lib.set_seek_callback, why) &&
        symbol(h, "archive_read_set_skip_callback", lib.set_skip_callback, why) &&
        symbol(h, "archive_read_open1", lib.open1, why) &&
        symbol(h, "archive_read_next_header", lib.next_header, why) &&
        symbol(h, "archive_read_data", lib.read_data, why) &&
        symbol(h, "archive_error_string", lib.error_string, why) &&
        symbol(h, "archive_set_error", lib.set_error, why) &&
        symbol(h, "archive_entry_size_is_set", lib.entry_size_is_set, why) &&
        symbol(h, "archive_entry_size", lib.entry_size, why) &&
        symbol(h, "archive_entry_filetype", lib.entry_filetype, why) &&
        symbol(h, "archive_entry_pathname", lib.entry_pathname, why))
        return "";
    return why;
}

}   // namespace

// The first call does the loading, and later ones get the same answer, a failure included: a
// library installed while the program runs is not noticed. The table is static, so the pointer
// stays good for callers to keep.
const archivelib* loadarchivelib(std::string& why)
{
    static archivelib lib;
    // The initializer of a local static runs once, even when several threads arrive together; the
    // others wait until lib is filled.
    static const std::string failed = load(lib);
    // Set on every call, so success clears whatever text the caller's string held.
    why = failed;
    return failed.empty() ? &lib : nullptr;
}

}   // namespace dos
