// dosdisk.cpp --- volget's copy engine: a run over the matching files, each file
// block by block into its DOS file or the stream, and the run's end
#include "volget/dosdisk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "dos/drives.h"
#include "image/base/pagebuf.h"
#include "rt11/decdates.h"
#include "rt11/rescue.h"
#include "volget/copyengine.h"

using copyengine::blockwhy;
using copyengine::rescuing;
using copyengine::rtname;
using copyengine::say;
using copyengine::writeblock;
using copyengine::writefailed;

namespace copyengine {

void say(const std::string& text)
{
    std::cout.flush();
    std::cerr << dos::progname() << ": " << text << '\n';
}

std::string rtname(const RTfile& f)
{
    return std::string(f.drive) + ":" + f.name + "." + f.ext;
}

void writefailed(const std::string& why)
{
    // A reader that went away ends the run as it ends cat in a pipeline.
    if (errno == EPIPE)
        dos::killedbypipe();
    std::cout << "Write error on destination disk (disk full?).\n";
    say(why);
    dos::exit(1);
}

void writeblock(int handle, const char* data, std::size_t n)
{
    std::string why;
    while (n > 0) {
        unsigned piece = n > (1u << 20) ? (1u << 20) : static_cast<unsigned>(n);
        if (dos::write(handle, data, piece, &why) != static_cast<int>(piece))
            writefailed(why);
        data += piece;
        n -= piece;
    }
}

}   // namespace copyengine

DOSdisk::DOSdisk() : DOSdisk(getsettings()) {}

DOSdisk::DOSdisk(const getsettings& settings) : opts(settings)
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
    if (stream >= 0)
        std::cout << streamname;
    else
        destfile.print();
    std::cout << '\n';
    std::cout << "Copying files...\n";

    // Where each file keeps its own name, every permanent file of the volume
    // is counted by its host name, matched or not, so that a file takes the
    // name the mount shows it by: the scan goes over all of them.
    const bool own = ownnames();
    const RTfile pattern = src.srcfile;
    char all[8] = "D:*.*";
    all[0] = src.srcfile.drive[0];
    // A deleted or tentative file takes a name of its own beside the
    // permanent files and the earlier matches of its name (of its host name
    // where each file keeps its own).
    rt11::namecount names;
    if (opts.deleted) {
        RTdisk scan = src;
        if (own)
            scan.setsrc(all);
        for (ercode e = scan.RTFindFirst(); !e.is_err(); e = scan.RTFindNext())
            if (scan.status & rt11::E_PERM)
                names.take(own ? rt11::hostname(scan.curfile) : rtname(scan.curfile));
    }
    if (own)
        src.setsrc(all);
    ercode finderr = src.RTFindFirst();
    while (!finderr.is_err()) {
        if (src.status & rt11::E_PERM) {
            unsigned nth = own ? numbered(src) : 1;
            if (pattern.testRTspec(src.curfile) == 1) {
                matched++;
                copy1RTtodos(src, nth);
            }
        } else if (opts.deleted && rt11::kindword(src.kind()) && pattern.testRTspec(src.curfile) == 1) {
            matched++;
            copy1RTtodos(src, names.take(own ? rt11::hostname(src.curfile) : rtname(src.curfile)));
        }
        finderr = src.RTFindNext();
    }
    endstream();
    return ercode(0);
}

void DOSdisk::copy1RTtodos(RTdisk src, unsigned nth)
{
    src.curfile.print();
    const bool permanent = (src.status & rt11::E_PERM) != 0;
    ercode filerr = permanent ? src.RTopen(1) : src.RTopenarea();
    if (filerr.is_err()) {
        std::cout << "Cannot open RT11 file: ";
        src.curfile.print();
        filerr.print();
        dos::exit(1);
    }
    int handle = destination(src, nth);
    if (!permanent)
        rescuing(src);
    if (handle < 0) {
        src.RTclose();
        return;
    }
    // Block 0 holds the bootstrap, never a file: a file said to start there
    // would otherwise read as empty.
    bool whole;
    if (src.start_blok == 0 && src.leng > 0) {
        readfailed(src, handle,
                   "the directory says it starts at block 0, where no file can be: the directory is damaged");
        whole = false;
    } else {
        whole = opts.text ? copytext(src, handle) : copyblocks(src, handle);
    }
    src.RTclose();
    if (!whole || handle == stream)
        return;
    // The copy keeps the day the file was made, when the entry has a real one.
    dos::date made;
    if (rtdatetodate(static_cast<unsigned short>(src.date), &made))
        dos::setftime(handle, &made);
    // The line of each file is out before the file takes its name, whatever
    // standard output is: a run cut short still tells what it copied.
    std::cout.flush();
    dos::stat_t st;
    bool file = dos::fstat(handle, &st) == 0 && (st.st_mode & dos::S_REG);
    std::string why;
    if (dos::close(handle, &why) != 0) {
        // -n: a file took the name while the copy was written.
        if (opts.noclobber && errno == EEXIST) {
            say(curdest + " exists and is kept (--no-clobber)");
            return;
        }
        writefailed(why);
    }
    if (file)
        written[st.st_host] = rtname(src.curfile);
}

bool DOSdisk::copyblocks(RTdisk& src, int handle)
{
    // Into a stream a file goes only once it is read whole: one that cannot
    // be read leaves none of its bytes between the others.
    if (handle == stream) {
        dos::growbuf bytes;
        if (!readwhole(src, handle, bytes))
            return false;
        writeblock(handle, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    // A large file goes from the volume's image to the DOS file inside the
    // host's kernel where the volume lies in the image as it is; what is left
    // (all of it from a capture or an 8-inch diskette, everything from a block
    // that cannot be read on) is read a megabyte at a time and written.
    if (src.leng >= KERNELCOPY)
        src.RTcopyto(handle);
    static dos::pagebuf chunk;
    if (!src.RTeof() && !chunk.reserve(MANY * rt11::BLOCKSIZE)) {
        readfailed(src, handle, "there is not the memory to read it");
        return false;
    }
    std::string why;
    damage bad;
    long single = 0;
    while (!src.RTeof()) {
        long had = bad.count;
        char* room = reinterpret_cast<char*>(chunk.data());
        long got = readsome(src, room, MANY, bad, single);
        if (got == 0) {
            readfailed(src, handle, blockwhy(src.cur_blok, dos::lasterror()));
            return false;
        }
        int n = static_cast<int>(got * rt11::BLOCKSIZE);
        if (dos::write(handle, room, static_cast<unsigned>(n), &why) != n)
            writefailed(why);
        // Past a block salvaged, the rest goes inside the kernel again.
        if (had && bad.count == had && src.leng >= KERNELCOPY)
            src.RTcopyto(handle);
    }
    salvagedone(src, bad);
    return true;
}

long DOSdisk::readsome(RTdisk& src, char* room, long n, damage& bad, long& single)
{
    long left = src.start_blok + src.leng - src.cur_blok;
    if (n > left)
        n = left;
    if (src.cur_blok >= single) {
        long got = src.RTreadmany(room, n);
        if (got > 0)
            return got;
        single = src.cur_blok + n;
    }
    char* a_buff = nullptr;
    if (!readblock(src, a_buff, bad))
        return 0;
    std::memcpy(room, a_buff, rt11::BLOCKSIZE);
    return 1;
}

bool DOSdisk::readwhole(RTdisk& src, int handle, dos::growbuf& bytes)
{
    // Its size is known: room for all of it is made at once, and the blocks
    // are read into it a megabyte at a time, not one by one through the
    // block buffer.
    long left = src.start_blok + src.leng - src.cur_blok;
    if (left > 0 && !bytes.reserve(static_cast<std::size_t>(left) * rt11::BLOCKSIZE)) {
        readfailed(src, handle, "there is not the memory to hold it whole");
        return false;
    }
    damage bad;
    long single = 0;
    while (!src.RTeof()) {
        // No more room than the file has left: the room made for it holds it.
        const long n = std::min<long>(MANY, src.start_blok + src.leng - src.cur_blok);
        unsigned char* room = bytes.room(static_cast<std::size_t>(n) * rt11::BLOCKSIZE);
        if (!room) {
            readfailed(src, handle, "there is not the memory to hold it whole: " + bytes.why());
            return false;
        }
        long got = readsome(src, reinterpret_cast<char*>(room), n, bad, single);
        if (got == 0) {
            readfailed(src, handle, blockwhy(src.cur_blok, dos::lasterror()));
            return false;
        }
        bytes.fill(static_cast<std::size_t>(got) * rt11::BLOCKSIZE);
    }
    salvagedone(src, bad);
    return true;
}

void DOSdisk::endstream()
{
    std::string why;
    if (stream >= 0 && dos::close(stream, &why) != 0)
        writefailed(why);
    stream = -1;
}

static std::string files(long n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

int DOSdisk::finish() const
{
    if (notcopied)
        say(files(notcopied) + " could not be copied");
    if (damaged)
        say(files(damaged) + " copied with zeros for the blocks that could not be read");
    return notcopied || damaged ? 1 : 0;
}
