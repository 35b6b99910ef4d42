// archivelib.h --- libarchive, loaded when an image first needs it
//
// Most images are plain files and never need libarchive, while loading it and
// the libraries it pulls in costs every run of a tool as much again as the
// rest of its start-up.  It is loaded by its shared object's name the first
// time a compressed file or an archive is read, and the functions the
// unpacking uses are looked up into one table.
#ifndef IMAGE_FORM_ARCHIVELIB_H
#define IMAGE_FORM_ARCHIVELIB_H

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace dos {

// The functions of libarchive read here, each of the type its header gives.
struct archivelib {
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_filter_gzip) support_gzip;
    decltype(&::archive_read_support_filter_bzip2) support_bzip2;
    decltype(&::archive_read_support_filter_xz) support_xz;
    decltype(&::archive_read_support_filter_zstd) support_zstd;
    decltype(&::archive_read_support_filter_lzip) support_lzip;
    decltype(&::archive_read_support_filter_compress) support_compress;
    decltype(&::archive_read_support_filter_lzma) support_lzma;
    decltype(&::archive_read_support_filter_lz4) support_lz4;
    decltype(&::archive_read_support_format_zip) support_zip;
    decltype(&::archive_read_support_format_tar) support_tar;
    decltype(&::archive_read_support_format_7zip) support_7zip;
    decltype(&::archive_read_support_format_cpio) support_cpio;
    decltype(&::archive_read_support_format_iso9660) support_iso9660;
    decltype(&::archive_read_support_format_rar) support_rar;
    decltype(&::archive_read_support_format_rar5) support_rar5;
    decltype(&::archive_read_support_format_raw) support_raw;
    decltype(&::archive_read_support_format_empty) support_empty;
    decltype(&::archive_read_set_callback_data) set_callback_data;
    decltype(&::archive_read_set_read_callback) set_read_callback;
    decltype(&::archive_read_set_seek_callback) set_seek_callback;
    decltype(&::archive_read_set_skip_callback) set_skip_callback;
    decltype(&::archive_read_open1) open1;
    decltype(&::archive_read_next_header) next_header;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_set_error) set_error;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
    decltype(&::archive_entry_size) entry_size;
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_pathname) entry_pathname;
};

// libarchive, loaded on the first call and kept for the run; null when it
// cannot be loaded or lacks a function, with why saying what failed (the same
// on every later call).
const archivelib* loadarchivelib(std::string& why);

}   // namespace dos

#endif
