// dosfs.cpp --- the status of DOS paths and files on a Unix host
//
// How a DOS path becomes a host path is hostpath.h's; what a run remembers of
// the host's directories dircache.h's; the open files handles.h's; creating
// and writing them doswrite.cpp's; their dates dosdate.cpp's.
#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/hostpath.h"

namespace dos {

namespace {

void tostat(const struct stat& hs, stat_t* st)
{
    st->st_mode = S_ISDIR(hs.st_mode) ? S_DIR : S_ISREG(hs.st_mode) ? S_REG : S_ISCHR(hs.st_mode) ? S_CHR : 0;
    st->st_size = static_cast<unsigned long long>(hs.st_size);
    st->st_dev = static_cast<unsigned long long>(hs.st_dev);
    st->st_ino = static_cast<unsigned long long>(hs.st_ino);
}

}   // namespace

int stat(const char* path, stat_t* st)
{
    hostpath hp;
    struct stat hs;
    if (!tohost(path, hp).ok || hp.absent || haswild(hp.last) || ::stat(hp.path.c_str(), &hs) != 0)
        return -1;
    tostat(hs, st);
    st->st_host = hp.path;
    return 0;
}

int fstat(int handle, stat_t* st)
{
    dosfile* f = thehost().files.find(handle);
    if (f && f->whole.fd == f->fd) {
        // The run's own temporary: known without asking the host.
        *st = stat_t();
        st->st_mode = S_REG;
        st->st_size = f->size;
        st->st_host = f->path;
        return 0;
    }
    struct stat hs;
    if (!f || ::fstat(f->fd, &hs) != 0)
        return -1;
    tostat(hs, st);
    st->st_host = f->path;
    return 0;
}

bool hostfile(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

}   // namespace dos
