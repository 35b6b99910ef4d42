// rtdisk.cpp --- the RT-11 volume reader: home block, directory scan, file reading
#include "rt11/rtdisk.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "dos/dos.h"
#include "dos/drives.h"
#include "rt11/decdates.h"
#include "rt11/dirmodel.h"
#include "rt11/rad50.h"

using namespace rt11;

RTdisk::RTdisk()
    : segment(0), entryno(0), status(0), date(0), leng(0), start_blok(0), open_stat(0), eof_stat(0), cur_blok(0),
      blok_buffer(nullptr), filecnt(0), bloks_used(0), bloks_free(0), dir_tota(0), seen_segments(0), show_all(false)
{
    dos::setprobe(rt11::holdsdirectory);
    dos::setfinder(rt11::findfile);
    char filespec[16];
    std::strcpy(filespec, "D:*.*");
    srcfile = RTfile(filespec);
    std::strcpy(filespec, "D:*.*");
    destfile = RTfile(filespec);
    std::memset(volid, 0, sizeof volid);
    std::memset(volown, 0, sizeof volown);
    std::memset(volsysid, 0, sizeof volsysid);
    std::memset(&dblok, 0, sizeof dblok);
}

void RTdisk::setsrc(char* fspec)
{
    srcfile = RTfile(fspec);
}

void RTdisk::setdest(char* fspec)
{
    destfile = RTfile(fspec);
}

char RTdisk::getdestdrive() const
{
    return destfile.drive[0];
}

bool rt11::holdsdirectory(dos::imagedev& image)
{
    unsigned char seg[SEGSIZE];
    return image.holds((DIRSTART + 2) * BLOCKSIZE) && image.readat(DIRSTART * BLOCKSIZE, SEGSIZE, seg).ok &&
           plausiblefirstsegment(seg);
}

bool rt11::findfile(dos::imagedev& image, const std::string& name, unsigned long& start, unsigned long& blocks,
                    std::string& why)
{
    const unsigned long held = static_cast<unsigned long>(image.size() / BLOCKSIZE);
    blockreader read = [&image, held](unsigned long first, unsigned count, unsigned char* buf, std::string& reason) {
        if (!image.holds((first + count) * BLOCKSIZE)) {
            reason = "block " + std::to_string(first < held ? held : first) + " lies beyond the end of the volume";
            return false;
        }
        dos::result r = image.readat(first * BLOCKSIZE, count * BLOCKSIZE, buf);
        reason = r.why;
        return r.ok;
    };
    dirmodel m = readdirectory(read, held);
    if (const modelentry* e = m.find(name)) {
        start = e->start;
        blocks = e->leng;
        return true;
    }
    const finding* bad = m.fatal();
    if (bad && bad->kind == faultkind::unreadable)
        why = "has a directory that cannot be read: " + bad->text();
    else if (bad && bad->kind == faultkind::nodirectory)
        why = "holds no RT-11 directory, so no file " + name + " can be found on it";
    else if (bad)
        why = "holds no file " + name + " in the part of its directory that can be read (" + bad->text() + ")";
    else
        why = "holds no file " + name;
    return false;
}

// The home block or the directory cannot be read: the run cannot go on.  The
// reason is the one the failed read left, or what.
void RTdisk::diskproblem()
{
    dos::perror("Disk problem");
    dos::exit(1);
}

void RTdisk::diskproblem(const std::string& what)
{
    dos::seterror(what);
    diskproblem();
}

static void copytext(char* dest, const unsigned char* src)
{
    std::memset(dest, 0, 13);
    for (int i = 0; i < 12 && src[i]; i++)
        dest[i] = static_cast<char>(src[i]);
}

void RTdisk::RTGetHomeBlock()
{
    unsigned char block[BLOCKSIZE];
    if (dos::absread(srcdriv(), 1, HOMEBLOCK, block) != 0)
        diskproblem();
    homeblok hblok;
    hblok.load(block);
    copytext(volid, hblok.rtvol_id);
    copytext(volown, hblok.rtvol_owner);
    copytext(volsysid, hblok.rtvol_sys_id);
}

void RTdisk::extract_RTinfo()
{
    direntry e = dblok.entry(entryno);
    char fname[7];
    char fext[4];
    r50toa(fname, e.name[0]);
    r50toa(fname + 3, e.name[1]);
    r50toa(fext, e.name[2]);
    curfile.drive[0] = srcfile.drive[0];
    curfile.drive[1] = '\0';
    std::memcpy(curfile.name, fname, 7);
    std::memcpy(curfile.ext, fext, 4);
    for (int i = 0; i < 6; i++)
        if (curfile.name[i] == ' ')
            curfile.name[i] = '\0';
    for (int i = 0; i < 3; i++)
        if (curfile.ext[i] == ' ')
            curfile.ext[i] = '\0';
    status = e.status;
    date = e.date;
    leng = e.leng;
}

// Reads segment n into dblok.
void RTdisk::readsegment(int n)
{
    unsigned char seg[SEGSIZE];
    if (dos::absread(srcdriv(), 2, DIRSTART + 2 * (n - 1), seg) != 0)
        diskproblem();
    dblok.load(seg);
}

// Reads segment 1, whose header must be one RT-11 could have written: else the
// drive holds no RT-11 directory at all.
void RTdisk::firstsegment()
{
    segment = 1;
    readsegment(1);
    std::string why = firstsegmentfault(dblok);
    if (!why.empty())
        diskproblem(nodirectory(why));
    dir_tota = dblok.tota;
    seen_segments = 1UL << 1;
}

// What the drive holds when block 6 is no first segment, for why.
std::string RTdisk::nodirectory(const std::string& why)
{
    std::string drive(1, srcfile.drive[0]);
    // On a disk of several partitions, only the one bound was looked at.
    std::string part;
    dos::result r;
    const dos::volume* vol = dos::drivevolume(srcdriv(), r);
    if (vol && vol->partitions > 1)
        part = " (it names partition " + std::to_string(vol->partition) + " of " + std::to_string(vol->partitions) +
               ")";
    return "drive " + drive + ": holds no RT-11 directory (block 6 is no directory segment: " + why + "); check that " +
           dos::bindingname(srcdriv()) + " names an RT-11 volume" + part;
}

// The chain is broken at segment from's link.
std::string RTdisk::damaged(unsigned from, const std::string& link)
{
    return "drive " + std::string(1, srcfile.drive[0]) + ": the directory is damaged: segment " + std::to_string(from) +
           " " + link + "; the entries before it are all that can be read";
}

void RTdisk::stopat(const finding& f)
{
    if (f.kind == faultkind::nodirectory)
        diskproblem(nodirectory(f.words));
    if (f.kind == faultkind::linkbeyond || f.kind == faultkind::linkloop)
        diskproblem(damaged(f.segment, f.words));
    diskproblem(f.words);
}

void RTdisk::take(const modelentry& e)
{
    curfile.drive[0] = srcfile.drive[0];
    curfile.drive[1] = '\0';
    std::memset(curfile.name, 0, sizeof curfile.name);
    std::memset(curfile.ext, 0, sizeof curfile.ext);
    const std::string name = e.filename(), ext = e.extension();
    name.copy(curfile.name, 6);
    ext.copy(curfile.ext, 3);
    status = e.status;
    date = e.date;
    leng = static_cast<long>(e.leng);
    start_blok = static_cast<long>(e.start);
}

// Follows the current segment's link to segment n.  Only segments within the
// directory's size are read, each at most once per scan, so a damaged chain can
// neither leave the directory nor loop.
void RTdisk::followlink(int n)
{
    std::string bad = linkfault(static_cast<unsigned>(n), dir_tota, seen_segments);
    if (!bad.empty())
        diskproblem(damaged(static_cast<unsigned>(segment), bad));
    readsegment(n);
    // Each segment's entries are laid out as its own header says, as the
    // system reads them (dirmodel.h).
    seen_segments |= 1UL << n;
    segment = n;
}

// True when entry entryno of dblok is a directory entry, not past the end of
// the segment's entries.
static bool isentry(const dirblok& d, int k)
{
    return k >= 0 && static_cast<unsigned>(k) < d.maxentries() && !(d.entry(k).status & E_EOS);
}

// Decodes the current entry, counts it when free, and tells whether it matches.
bool RTdisk::decide()
{
    extract_RTinfo();
    if (!(status & E_PERM))
        bloks_free += leng;
    return srcfile.testRTspec(curfile) == 1;
}

void RTdisk::RTGetDirectory()
{
    RTGetHomeBlock();
    firstsegment();
}

ercode RTdisk::RTFindFirst()
{
    RTGetHomeBlock();
    firstsegment();
    for (;;) {
        start_blok = dblok.strt;
        for (entryno = 0; isentry(dblok, entryno); entryno++) {
            if (decide())
                return ercode(0);
            start_blok += leng;
        }
        int nxt = static_cast<int>(dblok.next);
        if (nxt == 0)
            break;
        followlink(nxt);
    }
    segment = 0;
    entryno = -1;
    return ercode(1);
}

ercode RTdisk::RTFindNext()
{
    if (segment == 0)
        return ercode(1);   // at the end of a scan, or none started
    entryno++;
    for (;;) {
        for (; isentry(dblok, entryno); entryno++) {
            if (entryno > 0)
                start_blok += leng;
            if (decide())
                return ercode(0);
        }
        entryno = -1;
        int nxt = static_cast<int>(dblok.next);
        if (nxt == 0) {
            segment = 0;
            return ercode(1);
        }
        followlink(nxt);
        start_blok = dblok.strt;
        entryno = 0;
    }
}

// --- sequential file reading ---

ercode RTdisk::RTopen(int filmode)
{
    if (filmode != 1)
        return ercode(4);
    if (!(status & E_PERM))
        return ercode(1);
    return RTopenarea();
}

ercode RTdisk::RTopenarea()
{
    if (open_stat == 0) {
        blok_buffer = static_cast<char*>(std::malloc(BLOCKSIZE));
        if (!blok_buffer) {
            std::cout << "Not enough memory for file buffer.\n";
            dos::exit(1);
        }
    }
    cur_blok = start_blok;
    eof_stat = 0;
    open_stat = 1;
    return ercode(0);
}

void RTdisk::RTclose()
{
    if (blok_buffer)
        std::free(blok_buffer);
    blok_buffer = nullptr;
    cur_blok = 0;
    eof_stat = 0;
    open_stat = 0;
}

int RTdisk::RTeof() const
{
    if (cur_blok == 0)
        return 1;
    return cur_blok > start_blok + leng - 1 ? 1 : 0;
}

ercode RTdisk::RTreads(char** bufptr)
{
    if (RTeof())
        return ercode(3);
    if (dos::absread(srcdriv(), 1, cur_blok, blok_buffer) != 0)
        return ercode(2);
    cur_blok++;
    *bufptr = blok_buffer;
    return ercode(0);
}

long RTdisk::RTreadmany(char* buf, long n)
{
    long left = start_blok + leng - cur_blok;
    if (RTeof() || n <= 0)
        return 0;
    if (n > left)
        n = left;
    if (dos::absread(srcdriv(), static_cast<int>(n), cur_blok, buf) != 0)
        return 0;
    cur_blok += n;
    return n;
}

long RTdisk::RTcopyto(int handle)
{
    if (RTeof())
        return 0;
    long done = dos::abscopy(srcdriv(), cur_blok, start_blok + leng - cur_blok, handle);
    cur_blok += done;
    return done;
}

// --- the directory listing ---

// A home block text as the listing shows it: on a terminal every byte that is
// no printable ASCII character is shown as "?", so that a crafted volume sends
// no control sequence; through a pipe or to a file the bytes stay as they are.
static const char* shown(const char* text, bool terminal, char* buf)
{
    if (!terminal)
        return text;
    std::size_t i = 0;
    for (; text[i]; i++)
        buf[i] = (text[i] >= ' ' && text[i] <= '~') ? text[i] : '?';
    buf[i] = '\0';
    return buf;
}

void RTdisk::print_directory()
{
    std::ostream& out = std::cout;
    char date_string[10];
    getdecdate(date_string);
    filecnt = 0;
    bloks_used = 0;
    bloks_free = 0;

    ercode finderr = RTFindFirst();
    const bool terminal = dos::outisterminal();
    char id[sizeof volid], own[sizeof volown], sys[sizeof volsysid];
    out << "\nDirectory of RT-11 diskette"
        << "\n\n " << date_string << "\n Volume ID: " << shown(volid, terminal, id)
        << "\n Owner    : " << shown(volown, terminal, own) << "\n System ID: " << shown(volsysid, terminal, sys)
        << "\n";

    while (!finderr.is_err()) {
        const char* rescued = show_all ? kindword(kind()) : nullptr;
        if ((status & E_PERM) || rescued) {
            out << std::left << std::setw(6) << curfile.name << '.' << std::setw(3) << curfile.ext << ' ' << std::right;
        }
        if (status & E_PERM) {
            filecnt++;
            bloks_used += leng;
        } else if (!rescued) {
            out << "<Unused>   ";
        }
        out << std::setw(6) << leng << ((status & E_PROT) ? "P " : "  ");
        if (date != 0) {
            rtdatetodec(date_string, static_cast<unsigned short>(date));
            out << date_string;
        } else {
            out << "         ";
        }
        out << std::setw(6) << start_blok;
        if (rescued)
            out << ' ' << rescued;
        out << "\n";
        finderr = RTFindNext();
    }

    out << std::setw(3) << filecnt << " Files, " << std::setw(1) << bloks_used << " Blocks\n " << bloks_free
        << " Free blocks\n";
}
