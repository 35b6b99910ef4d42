// hostlist.cpp --- the entries of a host directory, for completing the names of host files
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "dos/dos.h"

namespace dos {

// Lists a directory sorted by the bytes of the names, with kind and size taken through symbolic
// links; one that cannot be opened gives the same empty list as one without entries.
std::vector<hostentry> hostentries(const std::string& dir)
{
    std::vector<hostentry> found;
    const std::string at = dir.empty() ? "." : dir;
    DIR* d = ::opendir(at.c_str());
    if (!d)
        return found;
    while (struct dirent* e = ::readdir(d)) {
        hostentry h;
        h.name = e->d_name;
        if (h.name == "." || h.name == "..")
            continue;
        struct stat st;
        // An entry that cannot be examined, such as a dangling link, is still listed, without kind
        // or size being set.
        if (::stat((at + "/" + h.name).c_str(), &st) == 0) {
            h.dir = S_ISDIR(st.st_mode);
            h.size = static_cast<unsigned long long>(st.st_size);
        }
        found.push_back(h);
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(), [](const hostentry& a, const hostentry& b) { return a.name < b.name; });
    return found;
}

}   // namespace dos
