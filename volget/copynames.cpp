// copynames.cpp --- volget's naming: the DOS path each RT-11 file goes to, and
// the host file created there (never one this run has written, nor one -n keeps)
#include <cerrno>
#include <cstring>
#include <iostream>

#include "rt11/rescue.h"
#include "volget/copyengine.h"
#include "volget/dosdisk.h"

using copyengine::rtname;
using copyengine::say;

// Appends an RT-11 name field up to its first NUL; a separator in it would lead
// the path out of the destination directory, so it becomes "_".
static void appendrtname(char* path, const char* field, std::size_t n)
{
    std::size_t len = std::strlen(path);
    for (std::size_t i = 0; i < n && field[i]; i++)
        path[len++] = (field[i] == '/' || field[i] == '\\') ? '_' : field[i];
    path[len] = '\0';
}

// A last component that names no file of its own once its trailing "." is
// dropped (nothing, "." or "..") would be the directory itself or its parent:
// its dots become "_", and nothing becomes "_".
static void ownname(char* last)
{
    std::size_t n = std::strlen(last);
    std::size_t stem = n > 0 && last[n - 1] == '.' ? n - 1 : n;
    if (stem > 2 || std::strspn(last, ".") < stem)
        return;
    if (stem == 0) {
        std::memmove(last + 1, last, n + 1);
        last[0] = '_';
    } else {
        std::memset(last, '_', stem);
    }
}

void DOSdisk::compose(const RTfile& rt, char* curdest, char* hostdest, unsigned nth) const
{
    std::strcpy(curdest, destfile.drive);
    std::strcat(curdest, ":");
    std::strcat(curdest, destfile.dir);
    std::size_t dirlen = std::strlen(curdest);
    if (destfile.file[0] == '*')
        appendrtname(curdest, rt.name, sizeof rt.name);
    else
        std::strcat(curdest, destfile.file);
    if (destfile.ext[1] == '*') {
        std::strcat(curdest, ".");
        appendrtname(curdest, rt.ext, sizeof rt.ext);
    } else {
        std::strcat(curdest, destfile.ext);
    }
    ownname(curdest + dirlen);
    if (nth > 1) {
        // A file keeping its own name is numbered by its host name, as the
        // mount shows it; a "." that ends that stays, past the one the host
        // drops.
        std::string last = rt11::nthname(ownnames() ? rt11::hostname(rt) : std::string(curdest + dirlen), nth);
        if (ownnames() && last.back() == '.')
            last += '.';
        std::strcpy(curdest + dirlen, last.substr(0, PATHSIZE - 1 - dirlen).c_str());
    }
    if (hostdest) {
        std::strcpy(hostdest, destfile.drive);
        std::strcat(hostdest, ":");
        std::strcat(hostdest, destfile.typed_dir);
        std::strcat(hostdest, curdest + dirlen);
    }
}

bool DOSdisk::ownnames() const
{
    return stream < 0 && destfile.file[0] == '*' && destfile.ext[1] == '*';
}

unsigned DOSdisk::numbered(const RTdisk& src)
{
    std::string name = rt11::hostname(src.curfile);
    unsigned nth = taken.take(name);
    if (nth == 1)
        firsttaker[name] = rtname(src.curfile);
    return nth;
}

int DOSdisk::create(const RTfile& rt, const char* curdest, const char* hostdest, std::string& why)
{
    if (destfile.too_long) {
        why = "the destination is longer than the longest host path (" + std::to_string(dos::MAXDIR - 1) +
              " characters)";
        return -1;
    }
    // Two files of one run must not meet at one host file: the second would
    // replace the first without a word.  The file is known by the host path
    // the name leads to, not by its inode: a run beside this one may replace
    // a copy, and its inode may come back as another file's.
    dos::stat_t st;
    if (!written.empty() && dos::stat(hostdest, &st) == 0) {
        auto it = written.find(st.st_host);
        if (it != written.end()) {
            std::string name = rtname(rt);
            if (it->second == name)
                why = "the volume holds two files named " + name + ", which both compose " + curdest +
                      "; the first was copied";
            else if (destfile.file[0] == '*' && destfile.ext[1] == '*')
                // Each kept its own name, and the two still meet: names the
                // host cannot hold were changed to "_" alike.
                why = it->second + " and " + name + " both compose " + curdest +
                      ": copy one of them on its own, to a name of its own";
            else
                why = it->second + " and " + name + " both compose " + curdest +
                      ": make the directory first, or name one file";
            return -1;
        }
    }
    // -n: a file that appears meanwhile is kept just as one that was there.
    return opts.noclobber ? dos::creatnew(hostdest, 0x20, &why) : dos::_creat(hostdest, 0x20, &why);
}

// Where the file at the current entry of src goes, after its console line:
// the handle of the stream or of the host file created, or -1 when an
// existing file is kept (--no-clobber).
int DOSdisk::destination(const RTdisk& src, unsigned nth)
{
    if (stream >= 0) {
        std::cout << " to: " << streamname << '\n';
        return stream;
    }
    char curdest[PATHSIZE];
    char hostdest[PATHSIZE];
    compose(src.curfile, curdest, hostdest, nth);
    std::cout << " to: " << curdest << '\n';
    this->curdest = curdest;
    if (nth > 1 && (src.status & rt11::E_PERM) && ownnames()) {
        // Its host name is an earlier file's: it takes the one the mount shows.
        std::string name = rtname(src.curfile), first = firsttaker[rt11::hostname(src.curfile)];
        char plain[PATHSIZE];
        compose(src.curfile, plain);
        say((first == name ? name + " is file " + std::to_string(nth) + " of that name on the volume"
                           : name + " composes " + plain + " as " + first + " does") +
            ": copied as " + curdest + ", the name volmount shows");
    }

    std::string why;
    dos::stat_t st;
    if (opts.noclobber && dos::stat(hostdest, &st) == 0 && !haswritten(st)) {
        say(std::string(curdest) + " exists and is kept (--no-clobber)");
        return -1;
    }
    int handle = create(src.curfile, curdest, hostdest, why);
    if (handle < 0 && opts.noclobber && errno == EEXIST) {
        say(std::string(curdest) + " exists and is kept (--no-clobber)");
        return -1;
    }
    if (handle < 0) {
        std::cout << "Could not create destination file.\n";
        say(why);
        if (!goingon())
            dos::exit(1);
        notcopied++;
    }
    return handle;
}

bool DOSdisk::haswritten(const dos::stat_t& st) const
{
    return written.count(st.st_host) > 0;
}
