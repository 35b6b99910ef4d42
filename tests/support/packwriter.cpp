// packwriter.cpp --- writes compressed files and archives of test images, with libarchive
#include "tests/support/packwriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace pw {

namespace {

// Drives libarchive's writer into a string held in memory. compress() and archive() pick a format
// setter and pass it to write(), which sets format, filter and block size before opening, then
// adds the members and closes. append() is the callback through which the output arrives, and
// check() turns failing statuses into exceptions.
la_ssize_t append(struct archive*, void* out, const void* buf, size_t n)
{
    static_cast<bytes*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

void check(struct archive* a, int status, const char* what)
{
    // libarchive's error codes are negative and grow more severe downwards, so a warning passes
    // while failed and fatal statuses throw.
    if (status < ARCHIVE_WARN) {
        // Copied before the free, since the message belongs to the archive.
        std::string why = archive_error_string(a) ? archive_error_string(a) : "failed";
        archive_write_free(a);
        throw std::runtime_error(std::string("packwriter: ") + what + ": " + why);
    }
}

void addfilter(struct archive* a, filter f)
{
    switch (f) {
    case NONE: return;
    case GZIP: check(a, archive_write_add_filter_gzip(a), "gzip"); return;
    case BZIP2: check(a, archive_write_add_filter_bzip2(a), "bzip2"); return;
    case XZ: check(a, archive_write_add_filter_xz(a), "xz"); return;
    case ZSTD: check(a, archive_write_add_filter_zstd(a), "zstd"); return;
    case LZIP: check(a, archive_write_add_filter_lzip(a), "lzip"); return;
    }
}

bytes write(const std::vector<member>& members, int (*setformat)(struct archive*), filter f)
{
    bytes out;
    struct archive* a = archive_write_new();
    check(a, setformat(a), "format");
    addfilter(a, f);
    // Whole files are written as they come, without padding to a tape block.
    check(a, archive_write_set_bytes_per_block(a, 0), "block size");
    // The address of out is handed back to append() on each call, so out must stay alive until the
    // archive is closed.
    check(a, archive_write_open2(a, &out, nullptr, append, nullptr, nullptr), "open");
    for (const member& m : members) {
        struct archive_entry* e = archive_entry_new();
        // A path ending in "/" is a directory entry.
        bool dir = !m.path.empty() && m.path.back() == '/';
        archive_entry_set_pathname(e, m.path.c_str());
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, dir ? 0755 : 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        archive_entry_set_mtime(e, 1000000000, 0);
        check(a, archive_write_header(a, e), "header");
        archive_entry_free(e);
        // Empty members skip the call; a short write counts as fatal.
        if (!m.data.empty() &&
            archive_write_data(a, m.data.data(), m.data.size()) != static_cast<la_ssize_t>(m.data.size()))
            check(a, ARCHIVE_FATAL, "data");
    }
    // Closing flushes what the format and filter still hold, so out is complete only after this.
    check(a, archive_write_close(a), "close");
    archive_write_free(a);
    return out;
}

}   // namespace

bytes compress(const bytes& data, filter f)
{
    // The raw format has no entry headers and takes a single member, so the result is the filter's
    // stream alone.
    return write({{"data", data}}, archive_write_set_format_raw, f);
}

bytes archive(const std::vector<member>& members, format fmt, filter f)
{
    switch (fmt) {
    case ZIP: return write(members, archive_write_set_format_zip, f);
    case TAR: return write(members, archive_write_set_format_pax_restricted, f);
    case SEVENZIP: return write(members, archive_write_set_format_7zip, f);
    }
    return bytes();
}

const char* name(filter f)
{
    // Indexed by the enum value, so the order must follow filter's enumerators.
    static const char* const names[] = {"", "gzip", "bzip2", "xz", "zstd", "lzip"};
    return names[f];
}

const char* name(format fmt)
{
    static const char* const names[] = {"zip", "tar", "7z"};
    return names[fmt];
}

}   // namespace pw
