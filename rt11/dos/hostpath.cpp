// hostpath.cpp --- DOS paths made into host paths; the current drive and directory
#include "rt11/dos/hostpath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "rt11/dos/dircache.h"
#include "rt11/dos/dos.h"
#include "rt11/dos/drives.h"

namespace dos {

namespace {

// Counted from 0 for A. Paths without a drive letter resolve against it, and setdisk moves it only
// to a drive that has a root directory.
int current_drive = DRIVE_C;

// The components of the drive's current directory (C: the working directory);
// false with errno set when the working directory cannot be had.
bool curdirparts(int drive, std::vector<std::string>& parts)
{
    // Drives other than C keep no current directory, so their relative paths start at the drive's
    // root.
    parts.clear();
    if (drive != DRIVE_C)
        return true;
    // Room for MAXDIR characters and the null. Without its leading slash such a path is MAXDIR - 1
    // long, the most getcurdir accepts.
    std::vector<char> buf(MAXDIR + 1);
    if (!getcwd(buf.data(), buf.size())) {
        if (errno == ERANGE)
            errno = ENAMETOOLONG;
        return false;
    }
    std::string cwd(buf.data());
    std::size_t i = 0;
    while (i < cwd.size()) {
        std::size_t j = cwd.find('/', i);
        if (j == std::string::npos)
            j = cwd.size();
        // Empty pieces are dropped: "/usr//lib" gives "usr" and "lib", and "/" gives none.
        if (j > i)
            parts.push_back(cwd.substr(i, j - i));
        i = j + 1;
    }
    return true;
}

bool issep(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

hostpath tohost(const char* dospath)
{
    hostpath hp;
    int drive = current_drive;
    const char* p = dospath;
    if (p[0] && p[1] == ':') {
        char c = p[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // "b:" gives 1. A non-letter falls outside the table, as "1:" gives -16, and driveroot
        // then refuses it with the reason in hp.why.
        drive = c - 'A';
        p += 2;
    }
    std::string root;
    if (!driveroot(drive, root, &hp.why))
        return hp;

    std::vector<std::string> parts;
    if (!issep(*p) && !curdirparts(drive, parts)) {
        hp.why = std::string("the working directory cannot be found: ") + std::strerror(errno);
        return hp;
    }
    std::vector<std::string> given;
    while (*p) {
        while (issep(*p))
            p++;
        const char* q = p;
        while (*q && !issep(*q))
            q++;
        if (q > p)
            given.emplace_back(p, q - p);
        p = q;
    }
    if (!given.empty()) {
        // Kept as typed, before the trailing dot goes: for "FOO." last is "FOO." while the name
        // looked up is "FOO".
        hp.last = given.back();
        // A last component ending in "." names a file without extension.
        std::string& l = given.back();
        if (l != "." && l != ".." && l.size() > 1 && l.back() == '.')
            l.pop_back();
    }

    // "." stays and ".." goes up, never above the drive's root.
    for (auto& c : given) {
        if (c == ".")
            continue;
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }

    std::string host = root;
    if (host.size() > 1 && host.back() == '/')
        host.pop_back();
    // Each lookup needs the host directory built by the ones before it. Only the last component
    // sets dir, name and absent, so a path that comes down to the root sets path alone.
    for (std::size_t i = 0; i < parts.size(); i++) {
        std::string dir = host.empty() ? "/" : host;
        bool absent = false;
        std::string name = lookup(dir, parts[i], &absent);
        host = joined(dir, name);
        if (i + 1 == parts.size()) {
            hp.dir = dir;
            hp.name = name;
            hp.absent = absent;
        }
    }
    hp.path = host.empty() ? "/" : host;
    hp.ok = true;
    return hp;
}

bool haswild(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

int getdisk()
{
    return current_drive;
}

void setdisk(int drive)
{
    std::string root;
    // A drive without a root is ignored silently; getdisk shows whether the change took place.
    if (driveroot(drive, root))
        current_drive = drive;
}

int getcurdir(int drive, char* buffer)
{
    buffer[0] = '\0';
    // Here 0 means the current drive and 1 is A, whereas getdisk and setdisk count A as 0.
    int d = drive == 0 ? current_drive : drive - 1;
    std::string root;
    std::vector<std::string> parts;
    if (!driveroot(d, root) || !curdirparts(d, parts))
        return -1;
    std::string text;
    for (auto& c : parts)
        text += (text.empty() ? "" : "\\") + c;
    // The caller's buffer must hold MAXDIR bytes, the null included; on failure it holds an empty
    // string.
    if (text.size() > MAXDIR - 1)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace dos
