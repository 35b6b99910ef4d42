// hostpath.cpp --- DOS paths made into host paths; the current drive and directory
#include "dos/hostpath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/dircache.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/host.h"

namespace dos {

namespace {

// The components of the drive's current directory (C: the working directory);
// a failure with the reason when the working directory cannot be had.
result curdirparts(int drive, std::vector<std::string>& parts)
{
    parts.clear();
    if (drive != DRIVE_C)
        return success();
    std::string cwd;
    result r = thehost().dirs.workingdir(cwd);
    if (!r.ok)
        return r;
    std::size_t i = 0;
    while (i < cwd.size()) {
        std::size_t j = cwd.find('/', i);
        if (j == std::string::npos)
            j = cwd.size();
        if (j > i)
            parts.push_back(cwd.substr(i, j - i));
        i = j + 1;
    }
    return success();
}

bool issep(char c)
{
    return c == '\\' || c == '/';
}

}   // namespace

result tohost(const char* dospath, hostpath& hp)
{
    hp = hostpath();
    int drive = thehost().curdrive;
    const char* p = dospath;
    if (p[0] && p[1] == ':') {
        char c = p[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        drive = c - 'A';
        p += 2;
    }
    std::string root;
    result r = driveroot(drive, root);
    if (!r.ok)
        return r;

    // A run copies its files into one directory: a path whose components
    // before the last were the last path's, from the same root and working
    // directory, lies in the directory that path led to.
    dircache& dirs = thehost().dirs;
    const char* lastsep = nullptr;
    for (const char* q = p; *q; q++)
        if (issep(*q))
            lastsep = q;
    std::string last = lastsep ? lastsep + 1 : "";
    std::string key;
    if (lastsep && !last.empty() && last != "." && last != "..") {
        std::string cwd;
        if (!issep(*p) && drive == DRIVE_C && !dirs.workingdir(cwd).ok)
            cwd.clear();
        key = root + '\n' + cwd + '\n' + std::string(p, static_cast<std::size_t>(lastsep - p));
        std::string dir;
        if (dirs.resolved(key, dir)) {
            hp.last = last;
            if (last.size() > 1 && last.back() == '.')
                last.pop_back();
            hp.dir = dir;
            hp.name = dirs.lookup(dir, last, &hp.absent);
            hp.path = dircache::joined(dir, hp.name);
            return success();
        }
    }

    std::vector<std::string> parts;
    if (!issep(*p))
        r = curdirparts(drive, parts);
    if (!r.ok)
        return r;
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
    for (std::size_t i = 0; i < parts.size(); i++) {
        std::string dir = host.empty() ? "/" : host;
        bool absent = false;
        std::string name = dirs.lookup(dir, parts[i], &absent);
        host = dircache::joined(dir, name);
        if (i + 1 == parts.size()) {
            hp.dir = dir;
            hp.name = name;
            hp.absent = absent;
        }
    }
    hp.path = host.empty() ? "/" : host;
    if (!key.empty() && !parts.empty())
        dirs.remember(key, hp.dir);
    return success();
}

bool haswild(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

int getdisk()
{
    return thehost().curdrive;
}

void setdisk(int drive)
{
    std::string root;
    if (driveroot(drive, root).ok)
        thehost().curdrive = drive;
}

int getcurdir(int drive, char* buffer)
{
    buffer[0] = '\0';
    int d = drive == 0 ? thehost().curdrive : drive - 1;
    std::string root;
    std::vector<std::string> parts;
    if (!driveroot(d, root).ok || !curdirparts(d, parts).ok)
        return -1;
    std::string text;
    for (auto& c : parts)
        text += (text.empty() ? "" : "\\") + c;
    if (text.size() > MAXDIR - 1)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}   // namespace dos
