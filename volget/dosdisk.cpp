// dosdisk.cpp --- copying RT-11 files block by block into DOS files
#include "volget/dosdisk.h"

#include <cstring>
#include <iostream>

DOSdisk::DOSdisk()
{
    char filespec[16] = "C:*.*";
    char defdisk = static_cast<char>('A' + dos::getdisk());
    filespec[0] = defdisk;
    destfile = DOSfile(filespec);
}

void DOSdisk::print_directory()
{
    ercode(4).print();
}

void DOSdisk::print_directory(char* fspec)
{
    (void)fspec;
    ercode(4).print();
}

void DOSdisk::setdest(char* fspec)
{
    destfile = DOSfile(fspec);
}

ercode DOSdisk::copy(RTdisk src)
{
    std::cout << "VOLGET ";
    src.srcfile.print();
    std::cout << ' ';
    destfile.print();
    std::cout << '\n';
    std::cout << "Copying files...\n";

    ercode finderr = src.RTFindFirst();
    while (!finderr.is_err()) {
        if (src.status & rt11::E_PERM)
            copy1RTtodos(src);
        finderr = src.RTFindNext();
    }
    return ercode(0);
}

// Appends an RT-11 name field up to its first NUL; a separator in it would lead
// the path out of the destination directory, so it becomes "_".
static void append_rtname(char* path, const char* field, std::size_t n)
{
    std::size_t len = std::strlen(path);
    for (std::size_t i = 0; i < n && field[i]; i++)
        path[len++] = (field[i] == '/' || field[i] == '\\') ? '_' : field[i];
    path[len] = '\0';
}

void DOSdisk::compose(const RTfile& rt, char* curdest) const
{
    std::strcpy(curdest, destfile.drive);
    std::strcat(curdest, ":");
    std::strcat(curdest, destfile.dir);
    if (destfile.file[0] == '*')
        append_rtname(curdest, rt.name, sizeof rt.name);
    else
        std::strcat(curdest, destfile.file);
    if (destfile.ext[1] == '*') {
        std::strcat(curdest, ".");
        append_rtname(curdest, rt.ext, sizeof rt.ext);
    } else {
        std::strcat(curdest, destfile.ext);
    }
}

static void write_failed()
{
    std::cout << "Write error on destination disk (disk full?).\n";
    dos::exit(1);
}

void DOSdisk::copy1RTtodos(RTdisk src)
{
    src.curfile.print();
    ercode filerr = src.RTopen(1);
    if (filerr.is_err()) {
        std::cout << "Cannot open RT11 file: ";
        src.curfile.print();
        filerr.print();
        dos::exit(1);
    }

    char curdest[PATHSIZE];
    compose(src.curfile, curdest);
    std::cout << " to: " << curdest << '\n';

    int handle = dos::_creat(curdest, 0x20);
    if (handle < 0) {
        std::cout << "Could not create destination file.\n";
        dos::exit(1);
    }
    while (!src.RTeof()) {
        char* a_buff = nullptr;
        filerr = src.RTreads(&a_buff);
        if (filerr.is_err()) {
            std::cout << "Read error in RT11 file: ";
            src.curfile.print();
            filerr.print();
            dos::exit(1);
        }
        if (dos::write(handle, a_buff, rt11::BLOCKSIZE) != rt11::BLOCKSIZE)
            write_failed();
    }
    src.RTclose();
    if (dos::close(handle) != 0)
        write_failed();
}
