// dosfile.cpp --- resolving a DOS destination against the drives and the file system
#include "volget/dosfile.h"

#include <cstring>
#include <iostream>

DOSfile::DOSfile()
{
    std::memset(drive, 0, sizeof drive);
    std::memset(dir, 0, sizeof dir);
    std::memset(file, 0, sizeof file);
    std::memset(ext, 0, sizeof ext);
}

// Appends text to a NUL-terminated field of size bytes, cutting what does not fit.
static void append(char* field, std::size_t size, const char* text)
{
    std::size_t len = std::strlen(field);
    std::size_t n = std::strlen(text);
    if (len + n > size - 1)
        n = size - 1 - len;
    std::memcpy(field + len, text, n);
    field[len + n] = '\0';
}

// The last path component as typed, before any cut.
static const char* lastcomponent(const char* fspec)
{
    while (*fspec == ' ')
        fspec++;
    const char* last = fspec[0] && fspec[1] == ':' ? fspec + 2 : fspec;
    for (const char* cp = last; *cp; cp++)
        if (*cp == '\\' || *cp == '/')
            last = cp + 1;
    return last;
}

DOSfile::DOSfile(char* fspec) : DOSfile()
{
    char curdrive = static_cast<char>('A' + dos::getdisk());
    for (char* cp = fspec; *cp; cp++)
        if (*cp >= 'a' && *cp <= 'z')
            *cp = static_cast<char>(*cp - 'a' + 'A');

    int flags = dos::fnsplit(fspec, drive, dir, file, ext);
    if (!(flags & dos::DRIVE))
        drive[0] = curdrive;
    drive[1] = '\0';

    bool other = drive[0] != curdrive;
    if (other)
        dos::setdisk(drive[0] - 'A');

    if (!(flags & dos::DIRECTORY)) {
        char cur[dos::MAXDIR];
        if (dos::getcurdir(0, cur) == 0) {
            std::strcpy(dir, "\\");
            append(dir, sizeof dir, cur);
            if (std::strlen(dir) > 1)
                append(dir, sizeof dir, "\\");
        } else {
            // No current directory to be had (it was removed): the files must
            // not land in the root instead, so the paths stay relative to it
            // and cannot be created.
            std::strcpy(dir, ".\\");
        }
    }

    char temp[dos::MAXDRIVE + DIRSIZE + dos::MAXFILE + dos::MAXEXT];
    std::strcpy(temp, drive);
    append(temp, sizeof temp, ":");
    append(temp, sizeof temp, dir);
    append(temp, sizeof temp, file);
    append(temp, sizeof temp, ext);
    dos::stat_t the_stat;
    int statres = dos::stat(temp, &the_stat);
    bool isdir = statres == 0 && (the_stat.st_mode & dos::S_DIR);

    // A host directory's name can be longer than the 8 + 4 characters a DOS
    // name holds: when the cut name is no directory, the whole last component
    // as typed may still be one, and the files go into it, not beside it.
    const char* last = lastcomponent(fspec);
    bool longdir = false;
    if ((flags & dos::FILENAME) && !(flags & dos::WILDCARDS) && !isdir &&
        std::strlen(last) > std::strlen(file) + std::strlen(ext)) {
        std::strcpy(temp, drive);
        append(temp, sizeof temp, ":");
        append(temp, sizeof temp, dir);
        append(temp, sizeof temp, last);
        longdir = dos::stat(temp, &the_stat) == 0 && (the_stat.st_mode & dos::S_DIR);
    }

    if (other)
        dos::setdisk(curdrive - 'A');

    if (!(flags & dos::FILENAME)) {
        std::strcpy(file, "*");
    } else if (longdir) {
        append(dir, sizeof dir, last);
        append(dir, sizeof dir, "\\");
        std::strcpy(file, "*");
        std::strcpy(ext, ".*");
    } else if (isdir && !(flags & dos::WILDCARDS)) {
        // The name (with its extension, if any) is an existing directory: the
        // files go into it under their own names.
        append(dir, sizeof dir, file);
        if (std::strcmp(ext, ".") != 0)
            append(dir, sizeof dir, ext);
        append(dir, sizeof dir, "\\");
        std::strcpy(file, "*");
        std::strcpy(ext, ".*");
    }
    if (!(flags & dos::EXTENSION))
        std::strcpy(ext, ".*");
    if (!(flags & (dos::FILENAME | dos::EXTENSION)) && dir[0] && dir[std::strlen(dir) - 1] == '.')
        append(dir, sizeof dir, "\\");
}

void DOSfile::print() const
{
    std::cout << drive << ':' << dir << file << ext;
}
