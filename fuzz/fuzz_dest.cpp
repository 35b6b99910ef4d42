// fuzz_dest.cpp --- libFuzzer target: destinations and volume names, resolved and created in a scratch tree
//
// An input is a destination as typed, a newline, then up to four RT-11 names
// of nine bytes each (six of name, three of extension; a NUL ends a field).
// The destination is resolved on drive E, a directory of a scratch tree, and
// each name is composed under it and created as the copy tool does it.  The
// tree holds what a destination must never write through or into: links to
// a file outside and to a missing one, a FIFO, a bound image, directories
// that differ only by case.  Whatever the input, every file made lies inside
// drive E, and nothing the tree held before has changed.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/exercise.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/host.h"
#include "volget/dosdisk.h"

namespace {

std::string root;   // the scratch tree; drive E is root + "/e"

// What an entry of the tree is: its type, and a file's bytes or a link's target.
std::string describe(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "gone";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        return "link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode))
        return "dir";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return "file " + s.str();
}

// Every entry under dir (relative paths from root), links not followed.
void walk(const std::string& rel, std::map<std::string, std::string>& out)
{
    DIR* d = opendir((root + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        std::string path = rel + "/" + e->d_name;
        out[path] = describe(root + path);
        if (out[path] == "dir")
            walk(path, out);
    }
    closedir(d);
}

std::map<std::string, std::string> before;

void put(const std::string& rel, const std::string& bytes)
{
    std::ofstream(root + rel, std::ios::binary) << bytes;
}

// Removes what the input made and puts back the files it replaced.
void cleanup()
{
    std::map<std::string, std::string> now;
    walk("", now);
    for (const auto& e : now) {
        auto was = before.find(e.first);
        if (was == before.end())
            remove((root + e.first).c_str());
        else if (was->second != e.second && was->second.rfind("file ", 0) == 0)
            put(e.first, was->second.substr(5));
    }
}

void maketree()
{
    // Beside the fuzzer, so that a tree a crash leaves behind stays in the build.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string here = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "./fuzz_dest";
    std::string templ = here.substr(0, here.rfind('/') + 1) + "dest-scratch-XXXXXX";
    if (!mkdtemp(&templ[0]))
        std::abort();
    root = templ;
    for (const char* d : {"/outside", "/e", "/e/out", "/e/OUT", "/e/Out", "/e/sub", "/e/sub/deep"})
        mkdir((root + d).c_str(), 0777);
    put("/outside/victim", "victim");
    put("/e/x.txt", "x");
    put("/e/rt.dsk", "image");
    put("/e/sub/HELLO.MAC", "hello");
    symlink("../../outside/victim", (root + "/e/out/HELLO.MAC").c_str());
    symlink("../../outside/victim", (root + "/e/OUT/hello.mac").c_str());
    symlink("../outside/new", (root + "/e/NEW.MAC").c_str());
    symlink("sub", (root + "/e/link").c_str());   // a directory inside: followed
    mkfifo((root + "/e/FIFO.MAC").c_str(), 0666);
    dos::thehost().drives.binddirectory('E' - 'A', root + "/e");
    dos::bindimage('F' - 'A', root + "/e/rt.dsk");
    walk("", before);
    std::atexit([] {
        nftw(
            root.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    });
}

// Every entry the tree held is as it was, and every new one lies inside drive E.
void check()
{
    std::map<std::string, std::string> now;
    walk("", now);
    for (const auto& e : before) {
        auto it = now.find(e.first);
        std::string was = e.second;
        std::string is = it == now.end() ? "gone" : it->second;
        // A file of drive E may be replaced by a copy; links, FIFOs, the
        // image and everything outside E must stay.
        bool replaceable = e.first.rfind("/e/", 0) == 0 && was.rfind("file ", 0) == 0 && e.first != "/e/rt.dsk";
        if (is != was && !(replaceable && is.rfind("file ", 0) == 0)) {
            std::fprintf(stderr, "fuzz_dest: %s was \"%s\", is now \"%s\"\n", e.first.c_str(), was.c_str(), is.c_str());
            std::abort();
        }
    }
    for (const auto& e : now) {
        if (!before.count(e.first) && e.first.rfind("/e/", 0) != 0) {
            std::fprintf(stderr, "fuzz_dest: %s was made outside drive E\n", e.first.c_str());
            std::abort();
        }
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (root.empty())
        maketree();
    discard_output();
    const char* text = reinterpret_cast<const char*>(data);
    const char* nl = static_cast<const char*>(std::memchr(text, '\n', size));
    std::size_t typedlen = nl ? static_cast<std::size_t>(nl - text) : size;
    std::string spec = "E:" + std::string(text, typedlen);
    spec = spec.substr(0, std::strlen(spec.c_str()));   // as a command line would hold it

    {
        DOSdisk dest;
        dest.setdest(&spec[0]);
        std::size_t at = nl ? typedlen + 1 : size;
        for (int k = 0; k < 4 && at + 9 <= size; k++, at += 9) {
            RTfile rt;
            std::memcpy(rt.name, data + at, 6);
            std::memcpy(rt.ext, data + at + 6, 3);
            rt.name[6] = '\0';
            rt.ext[3] = '\0';
            static char curdest[DOSdisk::PATHSIZE];
            static char hostdest[DOSdisk::PATHSIZE];
            dest.compose(rt, curdest, hostdest);
            std::string why;
            int handle = dest.create(rt, curdest, hostdest, why);
            if (handle < 0)
                continue;
            char block[512];
            std::memset(block, 'F', sizeof block);
            dos::write(handle, block, sizeof block, &why);
            dos::date d = {1985, 14, 3};
            dos::setftime(handle, &d);
            dos::close(handle, &why);
        }
    }
    check();
    cleanup();
    dos::thehost().dirs.forget();   // the next input meets the tree as it was made
    return 0;
}
