// fnsplit.cpp --- splitting a DOS path into drive, directory, name and extension
#include "dos/dos.h"

#include <cstring>

namespace dos {

// Copies at most max characters of src[0..len) into buf (when there is one) and
// ends it with a NUL.
static void putpart(char* buf, const char* src, std::size_t len, std::size_t max)
{
    if (!buf)
        return;
    if (len > max)
        len = max;
    std::memcpy(buf, src, len);
    buf[len] = '\0';
}

static bool issep(char c)
{
    return c == '\\' || c == '/';
}

static bool dots(const char* s, std::size_t len)
{
    return (len == 1 && s[0] == '.') || (len == 2 && s[0] == '.' && s[1] == '.');
}

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext)
{
    while (*path == ' ')
        path++;
    // The whole of a host path is considered, up to the longest path there is.
    std::size_t len = strnlen(path, MAXPATH - 1);
    const char* end = path + len;
    int flags = 0;

    const char* p = path;
    if (len >= 2 && path[1] == ':') {
        putpart(drive, path, 2, MAXDRIVE - 1);
        flags |= DRIVE;
        p += 2;
    } else {
        putpart(drive, p, 0, 0);
    }

    // The last component follows the last separator.
    const char* last = p;
    for (const char* q = p; q < end; q++)
        if (issep(*q))
            last = q + 1;

    for (const char* q = last; q < end; q++)
        if (*q == '*' || *q == '?')
            flags |= WILDCARDS;

    // The extension runs from the last dot of the last component.
    const char* dot = nullptr;
    for (const char* q = last; q < end; q++)
        if (*q == '.')
            dot = q;
    const char* stem_end = end;
    if (dot && !dots(last, end - last)) {
        stem_end = dot;
        putpart(ext, dot, end - dot, MAXEXT - 1);
        flags |= EXTENSION;
    } else {
        putpart(ext, end, 0, 0);
    }

    // "." and ".." (also what is left of "..." once its extension is cut) stay
    // with the directory; they name no file.
    const char* dir_end = last;
    const char* stem = last;
    if (dots(last, stem_end - last)) {
        dir_end = stem_end;
        stem = stem_end;
    }
    putpart(dir, p, dir_end - p, MAXDIR - 1);
    if (dir_end > p)
        flags |= DIRECTORY;

    putpart(name, stem, stem_end - stem, MAXFILE - 1);
    if (stem_end > stem)
        flags |= FILENAME;
    return flags;
}

}   // namespace dos
