// scratch.cpp --- temporary directories and host files for tests
#include "tests/support/scratch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Gives a test its own directory and the host-file helpers it works with. The constructor makes
// the directory and keeps its resolved path, the members build names under that path and create
// things there, and the destructor hands it to rmtree, which walks down the tree with listdir. The
// object must outlive every use of the paths it gave out.
scratch::scratch()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the template would begin at the root directory.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/voltest-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator.
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        std::abort();
    char real[PATH_MAX];
    dir = realpath(name.data(), real) ? real : name.data();
}

scratch::~scratch()
{
    rmtree(dir);
}

std::string scratch::path(const std::string& rel) const
{
    return dir + "/" + rel;
}

std::string scratch::put(const std::string& rel, const std::string& bytes) const
{
    writefile(path(rel), bytes);
    return path(rel);
}

std::string scratch::mkdir(const std::string& rel) const
{
    ::mkdir(path(rel).c_str(), 0777);
    return path(rel);
}

std::string dospath(std::string hostpath)
{
    std::replace(hostpath.begin(), hostpath.end(), '/', '\\');
    return hostpath;
}

void rmtree(const std::string& path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a directory is unlinked and its target
    // left alone.
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A directory whose permissions a test took away could not be listed or emptied.
        chmod(path.c_str(), 0700);
        for (const std::string& name : listdir(path))
            rmtree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileexists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listdir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
