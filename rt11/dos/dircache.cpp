// dircache.cpp --- what a run remembers of the host's directories
#include "rt11/dos/dircache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "rt11/dos/dos.h"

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

// The names of one host directory.
class dirnames {
public:
    void add(const std::string& name)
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
    // comp itself when it is there, else the first (in byte order) that equals
    // it without regard to case; empty when none.
    std::string find(const std::string& comp) const
    {
        auto it = least.find(folded(comp));
        if (it == least.end())
            return "";
        return it->second == comp || others.count(comp) ? comp : it->second;
    }

private:
    std::unordered_map<std::string, std::string> least;   // by folded name: the first of that fold
    std::unordered_set<std::string> others;                // the names that are not first of their fold
};

struct treememory {
    std::unordered_map<std::string, dirnames> dirs;       // by host path, once read
    std::unordered_map<std::string, std::string> found;   // "dir/comp": the entry that comp found there
};

// Kept to the end of the process and never taken apart: a big directory's
// names would cost the run's end as much as they cost to read.
treememory* memory = new treememory;

// The names of host directory dir, read the first time they are asked for;
// null when it cannot be read (its names are then found one by one).
const dirnames* names(const std::string& dir)
{
    auto it = memory->dirs.find(dir);
    if (it != memory->dirs.end())
        return &it->second;
    DIR* h = opendir(dir.c_str());
    if (!h)
        return nullptr;
    dirnames& d = memory->dirs[dir];
    while (dirent* e = readdir(h))
        d.add(e->d_name);
    closedir(h);
    return &d;
}

}  // namespace

std::string joined(const std::string& dir, const std::string& name)
{
    return (dir == "/" ? "" : dir) + "/" + name;
}

std::string lookup(const std::string& dir, const std::string& comp, bool* absent)
{
    std::string key = joined(dir, comp);
    auto hit = memory->found.find(key);
    if (hit != memory->found.end()) {
        if (absent)
            *absent = false;
        return hit->second;
    }
    // A directory already read answers at once; else an exact name is found
    // without reading the directory.
    std::string name;
    auto d = memory->dirs.find(dir);
    struct stat st;
    if (d != memory->dirs.end())
        name = d->second.find(comp);
    else if (lstat(key.c_str(), &st) == 0)
        name = comp;
    else if (const dirnames* all = names(dir))
        name = all->find(comp);
    if (absent)
        *absent = name.empty();
    if (name.empty())
        return comp;
    memory->found.emplace(key, name);
    return name;
}

void created(const std::string& dir, const std::string& name)
{
    auto d = memory->dirs.find(dir);
    if (d != memory->dirs.end())
        d->second.add(name);
    memory->found.emplace(joined(dir, name), name);
}

void forgetdirectories()
{
    memory->dirs.clear();
    memory->found.clear();
}

}  // namespace dos
