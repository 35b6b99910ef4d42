// dircache.cpp --- what a run remembers of the host's directories
#include "dos/dircache.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "dos/wholefile.h"

namespace dos {

namespace {

// The hash of a name folded to lower case, as strcasecmp compares.
std::uint32_t foldhash(const char* name, const char** end = nullptr)
{
    std::uint32_t h = 2166136261u;
    const char* p = name;
    for (; *p; p++) {
        // Taken as unsigned, so that a byte above 0x7f is not sign-extended into the upper bits of
        // the hash.
        unsigned char c = static_cast<unsigned char>(*p);
        h = (h ^ (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 16777619u;
    }
    // The scan has already found the NUL, so add gets the length of the name without a second
    // pass.
    if (end)
        *end = p;
    return h;
}

}   // namespace

void dirnames::add(const char* name)
{
    // Growing before the table is over half full keeps empty slots, which end the probing in place
    // and find. With 1024 slots the 512th name still fits; the 513th (1026 > 1024) doubles them.
    if ((count + 1) * 2 > slots.size())
        grow();
    const char* end;
    std::uint32_t h = foldhash(name, &end), at = static_cast<std::uint32_t>(text.size());
    text.append(name, static_cast<std::size_t>(end - name) + 1);
    // Stored plus 1, since the first name begins at offset 0 and would otherwise pass for an empty
    // slot.
    place({h, at + 1});
    count++;
}

void dirnames::place(slot s)
{
    // The mask stands for a modulo only because the number of slots is a power of two.
    std::size_t i = s.hash & (slots.size() - 1);
    while (slots[i].at)
        i = (i + 1) & (slots.size() - 1);
    slots[i] = s;
}

void dirnames::grow()
{
    // Slots keep the full hash and an offset into text, so they are placed anew without reading
    // the names.
    std::vector<slot> old(slots.empty() ? 1024 : slots.size() * 2);
    old.swap(slots);
    for (const slot& s : old)
        if (s.at)
            place(s);
}

// Names that differ only in case share a hash and so a probe chain. It is walked to its empty
// slot, as an exact match may come after a folded one: with "Readme" and "README" held, "readme"
// gives "README" ('E' sorts before 'e').
std::string dirnames::find(const std::string& comp) const
{
    if (slots.empty())
        return "";
    std::uint32_t h = foldhash(comp.c_str());
    const char* best = nullptr;
    for (std::size_t i = h & (slots.size() - 1); slots[i].at; i = (i + 1) & (slots.size() - 1)) {
        if (slots[i].hash != h)
            continue;
        const char* name = &text[slots[i].at - 1];
        if (strcasecmp(name, comp.c_str()) != 0)
            continue;
        if (comp == name)
            return comp;
        if (!best || std::strcmp(name, best) < 0)
            best = name;
    }
    return best ? best : "";
}

// The names of host directory dir, read the first time they are asked for;
// null when it cannot be read (its names are then found one by one).
const dirnames* dircache::names(const std::string& dir)
{
    auto it = dirs.find(dir);
    if (it != dirs.end())
        return &it->second;
    DIR* h = opendir(dir.c_str());
    if (!h)
        return nullptr;
    // Entries are made only once the directory is open, so a failed open is tried again next time.
    // The pointer returned stays good while other directories are added, until forget.
    dirnames& d = dirs[dir];
    std::vector<std::string>& temps = hidden[dir];
    while (dirent* e = readdir(h)) {
        d.add(e->d_name);
        if (e->d_name[0] == '.' && hiddentemporary(e->d_name))
            temps.push_back(e->d_name);
    }
    closedir(h);
    return &d;
}

std::string dircache::joined(const std::string& dir, const std::string& name)
{
    return (dir == "/" ? "" : dir) + "/" + name;
}

std::string dircache::lookup(const std::string& dir, const std::string& comp, bool* absent)
{
    std::string key = joined(dir, comp);
    auto hit = found.find(key);
    if (hit != found.end()) {
        if (absent)
            *absent = false;
        return hit->second;
    }
    // A directory already read answers at once; else an exact name is found
    // without reading the directory.
    std::string name;
    auto d = dirs.find(dir);
    struct stat st;
    // lstat, so that a symbolic link counts as present even when its target is gone.
    if (d != dirs.end())
        name = d->second.find(comp);
    else if (lstat(key.c_str(), &st) == 0)
        name = comp;
    else if (const dirnames* all = names(dir))
        name = all->find(comp);
    if (absent)
        *absent = name.empty();
    // A miss is not kept in found, so a file made later can still be found.
    if (name.empty())
        return comp;
    found.emplace(key, name);
    return name;
}

std::vector<std::string> dircache::temporaries(const std::string& dir)
{
    names(dir);
    auto it = hidden.find(dir);
    return it == hidden.end() ? std::vector<std::string>() : it->second;
}

void dircache::created(const std::string& dir, const std::string& name)
{
    auto d = dirs.find(dir);
    // A directory not yet read gets no entry here: one holding this name alone would pass for the
    // whole listing.
    if (d != dirs.end())
        d->second.add(name.c_str());
    found.emplace(joined(dir, name), name);
}

result dircache::workingdir(std::string& dir)
{
    if (cwd.empty()) {
        std::vector<char> buf(MAXDIR + 1);
        if (!getcwd(buf.data(), buf.size())) {
            // ERANGE means the path outgrew the buffer; its own message would speak of a numerical
            // result.
            int err = errno == ERANGE ? ENAMETOOLONG : errno;
            return failure(std::string("the working directory cannot be found: ") + std::strerror(err));
        }
        cwd = buf.data();
    }
    dir = cwd;
    return success();
}

bool dircache::resolved(const std::string& typed, std::string& host) const
{
    // An empty lastresolved means nothing is remembered; without this test an empty typed would
    // match the initial lasttyped.
    if (lastresolved.empty() || typed != lasttyped)
        return false;
    host = lastresolved;
    return true;
}

void dircache::remember(const std::string& typed, const std::string& host)
{
    lasttyped = typed;
    lastresolved = host;
}

void dircache::forget()
{
    dirs.clear();
    hidden.clear();
    // The map holds bare descriptors, so they are closed before it is cleared; "::" picks the
    // host's close, not the one for DOS handles.
    for (const auto& d : opened)
        ::close(d.second);
    opened.clear();
    found.clear();
    cwd.clear();
    lasttyped.clear();
    lastresolved.clear();
}

}   // namespace dos
