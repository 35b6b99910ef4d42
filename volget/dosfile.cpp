// dosfile.cpp --- resolving a DOS destination against the drives and the file system
#include "volget/dosfile.h"

#include <cstring>
#include <iostream>
#include <string>

DOSfile::DOSfile() : too_long(false)
{
    std::memset(drive, 0, sizeof drive);
    std::memset(dir, 0, sizeof dir);
    std::memset(file, 0, sizeof file);
    std::memset(ext, 0, sizeof ext);
    std::memset(typed_dir, 0, sizeof typed_dir);
}

// Appends text to a NUL-terminated field of size bytes; false, and nothing
// appended, when it does not fit.
static bool append(char* field, std::size_t size, const char* text)
{
    std::size_t len = std::strlen(field);
    std::size_t n = std::strlen(text);
    if (len + n > size - 1)
        return false;
    std::memcpy(field + len, text, n + 1);
    return true;
}

static const char* skipblanks(const char* s)
{
    while (*s == ' ')
        s++;
    return s;
}

// The last path component as typed, before any cut.
static const char* lastcomponent(const char* fspec)
{
    fspec = skipblanks(fspec);
    const char* last = fspec[0] && fspec[1] == ':' ? fspec + 2 : fspec;
    for (const char* cp = last; *cp; cp++)
        if (*cp == '\\' || *cp == '/')
            last = cp + 1;
    return last;
}

// The last component without the one trailing "." that means "no extension".
static std::string nodot(const char* last)
{
    std::string s(last);
    if (s.size() > 1 && s.back() == '.')
        s.pop_back();
    return s;
}

static std::string upper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

DOSfile::DOSfile(char* fspec) : DOSfile()
{
    char curdrive = static_cast<char>('A' + dos::getdisk());
    // The host is asked in the case typed; the parts shown are upper case.
    const std::string typed(fspec);
    for (char* cp = fspec; *cp; cp++)
        if (*cp >= 'a' && *cp <= 'z')
            *cp = static_cast<char>(*cp - 'a' + 'A');

    int flags = dos::fnsplit(fspec, drive, dir, file, ext);
    char tfile[dos::MAXFILE], text[dos::MAXEXT];
    dos::fnsplit(typed.c_str(), nullptr, typed_dir, tfile, text);
    // The split cuts a directory at the longest host path: one that long
    // cannot be written to, and a cut one would lead elsewhere.
    bool fits = std::strlen(skipblanks(fspec)) < dos::MAXPATH - 1 && std::strlen(dir) < dos::MAXDIR - 1;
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
            fits = append(dir, sizeof dir, cur) && fits;
            if (std::strlen(dir) > 1)
                fits = append(dir, sizeof dir, "\\") && fits;
            // The current directory is shown, but the host is asked relative
            // to it: its name is a host path, which may hold "\\" as a
            // character, not a separator.
            typed_dir[0] = '\0';
        } else {
            // No current directory to be had (removed, or longer than a
            // host path): the files must not land in the root instead, so
            // the paths stay relative to it and cannot be created.
            std::strcpy(dir, ".\\");
            std::strcpy(typed_dir, dir);
        }
    }

    // Only a name without wildcards can be a directory to copy into: the
    // host is asked of no other (a name with "*" is no host name, and to find
    // it without regard to case would read the whole directory it lies in).
    std::string temp = std::string(drive) + ":" + typed_dir + tfile + text;
    dos::stat_t the_stat;
    bool named = (flags & dos::FILENAME) && !(flags & dos::WILDCARDS);
    bool isdir = named && dos::stat(temp.c_str(), &the_stat) == 0 && (the_stat.st_mode & dos::S_DIR);

    // A host directory's name can be longer than the 8 + 4 characters a DOS
    // name holds: when the cut name is no directory, the whole last component
    // as typed may still be one, and the files go into it, not beside it.
    // A trailing "." is dropped from it, as from a short name.
    std::string last = nodot(lastcomponent(typed.c_str()));
    bool longdir = false;
    if (named && !isdir && last.size() > std::strlen(file) + (std::strcmp(ext, ".") == 0 ? 0 : std::strlen(ext))) {
        temp = std::string(drive) + ":" + typed_dir + last;
        longdir = dos::stat(temp.c_str(), &the_stat) == 0 && (the_stat.st_mode & dos::S_DIR);
    }

    if (other)
        dos::setdisk(curdrive - 'A');

    if (!(flags & dos::FILENAME)) {
        std::strcpy(file, "*");
    } else if (longdir) {
        fits = append(dir, sizeof dir, (upper(last) + "\\").c_str()) && fits;
        fits = append(typed_dir, sizeof typed_dir, (last + "\\").c_str()) && fits;
        std::strcpy(file, "*");
        std::strcpy(ext, ".*");
    } else if (isdir && !(flags & dos::WILDCARDS)) {
        // The name (with its extension, if any) is an existing directory: the
        // files go into it under their own names.
        std::string name = std::string(file) + (std::strcmp(ext, ".") != 0 ? ext : "") + "\\";
        std::string tname = std::string(tfile) + (std::strcmp(text, ".") != 0 ? text : "") + "\\";
        fits = append(dir, sizeof dir, name.c_str()) && fits;
        fits = append(typed_dir, sizeof typed_dir, tname.c_str()) && fits;
        std::strcpy(file, "*");
        std::strcpy(ext, ".*");
    }
    if (!(flags & dos::EXTENSION))
        std::strcpy(ext, ".*");
    if (!(flags & (dos::FILENAME | dos::EXTENSION)) && dir[0] && dir[std::strlen(dir) - 1] == '.') {
        fits = append(dir, sizeof dir, "\\") && fits;
        fits = append(typed_dir, sizeof typed_dir, "\\") && fits;
    }
    too_long = !fits;
}

void DOSfile::print() const
{
    std::cout << drive << ':' << dir << file << ext;
}
