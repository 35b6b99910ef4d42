// dircache.cpp --- what a run remembers of the host's directories
#include "rt11/dos/dircache.h"

#include <dirent.h>
#include <sys/stat.h>

namespace dos {

namespace {

// A name folded to lower case, as strcasecmp compares.
std::string folded(const std::string& name)
{
    std::string f = name;
    for (auto& c : f)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return f;
}

}  // namespace

void dirnames::add(const std::string& name)
{
    auto in = least.emplace(folded(name), name);
    std::string& first = in.first->second;
    if (in.second || name == first)
        return;
    if (name < first) {
        others.insert(first);
        first = name;
    } else {
        others.insert(name);
    }
}

std::string dirnames::find(const std::string& comp) const
{
    auto it = least.find(folded(comp));
    if (it == least.end())
        return "";
    return it->second == comp || others.count(comp) ? comp : it->second;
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
    // The entry is made only after opendir succeeds, so a directory that cannot be read is not
    // remembered as an empty one.
    dirnames& d = dirs[dir];
    while (dirent* e = readdir(h))
        d.add(e->d_name);
    closedir(h);
    return &d;
}

std::string dircache::joined(const std::string& dir, const std::string& name)
{
    // The root adds no slash of its own: "/" and "etc" give "/etc", not "//etc".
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
    if (d != dirs.end())
        name = d->second.find(comp);
    else if (lstat(key.c_str(), &st) == 0)
        name = comp;
    else if (const dirnames* all = names(dir))
        name = all->find(comp);
    if (absent)
        *absent = name.empty();
    // A missing name comes back as typed and stays out of found, so that created can enter it
    // later.
    if (name.empty())
        return comp;
    found.emplace(key, name);
    return name;
}

void dircache::created(const std::string& dir, const std::string& name)
{
    auto d = dirs.find(dir);
    if (d != dirs.end())
        d->second.add(name);
    found.emplace(joined(dir, name), name);
}

void dircache::forget()
{
    dirs.clear();
    found.clear();
}

}  // namespace dos
