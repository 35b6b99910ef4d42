// dosdisk.cpp --- copying RT-11 files block by block into DOS files
#include "volget/dosdisk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "rt11/decdates.h"
#include "dos/drives.h"
#include "rt11/rescue.h"
#include "rt11/text.h"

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

// An RT-11 name as RTfile::print writes it.
static std::string rtname(const RTfile& f)
{
    return std::string(f.drive) + ":" + f.name + "." + f.ext;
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

    // A deleted or tentative file takes a name of its own beside the
    // permanent files and the earlier matches of its name.
    rt11::namecount names;
    if (deleted) {
        RTdisk scan = src;
        for (ercode e = scan.RTFindFirst(); !e.is_err(); e = scan.RTFindNext())
            if (scan.status & rt11::E_PERM)
                names.take(rtname(scan.curfile));
    }
    ercode finderr = src.RTFindFirst();
    while (!finderr.is_err()) {
        if (src.status & rt11::E_PERM) {
            matched++;
            copy1RTtodos(src);
        } else if (deleted && rt11::kindword(src.kind())) {
            matched++;
            copy1RTtodos(src, names.take(rtname(src.curfile)));
        }
        finderr = src.RTFindNext();
    }
    endstream();
    return ercode(0);
}

// One line on standard error, after what standard output has so far.
static void say(const std::string& text)
{
    std::cout.flush();
    std::cerr << dos::progname() << ": " << text << '\n';
}

// Appends an RT-11 name field up to its first NUL; a separator in it would lead
// the path out of the destination directory, so it becomes "_".
static void appendrtname(char* path, const char* field, std::size_t n)
{
    std::size_t len = std::strlen(path);
    for (std::size_t i = 0; i < n && field[i]; i++)
        path[len++] = (field[i] == '/' || field[i] == '\\') ? '_' : field[i];
    path[len] = '\0';
}

// A last component that names no file of its own once its trailing "." is
// dropped (nothing, "." or "..") would be the directory itself or its parent:
// its dots become "_", and nothing becomes "_".
static void ownname(char* last)
{
    std::size_t n = std::strlen(last);
    std::size_t stem = n > 0 && last[n - 1] == '.' ? n - 1 : n;
    if (stem > 2 || std::strspn(last, ".") < stem)
        return;
    if (stem == 0) {
        std::memmove(last + 1, last, n + 1);
        last[0] = '_';
    } else {
        std::memset(last, '_', stem);
    }
}

void DOSdisk::compose(const RTfile& rt, char* curdest, char* hostdest, unsigned nth) const
{
    std::strcpy(curdest, destfile.drive);
    std::strcat(curdest, ":");
    std::strcat(curdest, destfile.dir);
    std::size_t dirlen = std::strlen(curdest);
    if (destfile.file[0] == '*')
        appendrtname(curdest, rt.name, sizeof rt.name);
    else
        std::strcat(curdest, destfile.file);
    if (destfile.ext[1] == '*') {
        std::strcat(curdest, ".");
        appendrtname(curdest, rt.ext, sizeof rt.ext);
    } else {
        std::strcat(curdest, destfile.ext);
    }
    ownname(curdest + dirlen);
    if (nth > 1) {
        std::string last = rt11::nthname(curdest + dirlen, nth);
        std::strcpy(curdest + dirlen, last.substr(0, PATHSIZE - 1 - dirlen).c_str());
    }
    if (hostdest) {
        std::strcpy(hostdest, destfile.drive);
        std::strcat(hostdest, ":");
        std::strcat(hostdest, destfile.typed_dir);
        std::strcat(hostdest, curdest + dirlen);
    }
}

int DOSdisk::create(const RTfile& rt, const char* curdest, const char* hostdest, std::string& why)
{
    if (destfile.too_long) {
        why = "the destination is longer than the longest host path (" + std::to_string(dos::MAXDIR - 1) +
              " characters)";
        return -1;
    }
    // Two files of one run must not meet at one host file: the second would
    // replace the first without a word.  The file is known by the host path
    // the name leads to, not by its inode: a run beside this one may replace
    // a copy, and its inode may come back as another file's.
    dos::stat_t st;
    if (!written.empty() && dos::stat(hostdest, &st) == 0) {
        auto it = written.find(st.st_host);
        if (it != written.end()) {
            std::string name = rtname(rt);
            if (it->second == name)
                why = "the volume holds two files named " + name + ", which both compose " + curdest +
                      "; the first was copied";
            else if (destfile.file[0] == '*' && destfile.ext[1] == '*')
                // Each kept its own name, and the two still meet: names the
                // host cannot hold were changed to "_" alike.
                why = it->second + " and " + name + " both compose " + curdest +
                      ": copy one of them on its own, to a name of its own";
            else
                why = it->second + " and " + name + " both compose " + curdest +
                      ": make the directory first, or name one file";
            return -1;
        }
    }
    return dos::_creat(hostdest, 0x20, &why);
}

// Why block blk could not be read, naming the block once: the reason from the
// layer below may name it already ("block 40 is beyond the end of ...").
static std::string blockwhy(long blk, const std::string& why)
{
    std::string at = "block " + std::to_string(blk);
    return why.compare(0, at.size() + 1, at + " ") == 0 ? why : at + ": " + why;
}

// A file that cannot be read whole is not written: the run ends there, or,
// going on, drops it and copies the others.
void DOSdisk::readfailed(const RTdisk& src, int handle, const std::string& why)
{
    std::cout << "Read error in RT11 file: ";
    src.curfile.print();
    ercode(2).print();
    say(rtname(src.curfile) + ": " + why);
    if (!keepgoing)
        dos::exit(1);
    if (handle != stream)
        dos::discard(handle);
    notcopied++;
}

// Says which blocks of the file, from first on, could not be read and were
// written as zeros; the reason is the first block's.
static void salvaged(const RTdisk& src, long first, long count, const std::string& why)
{
    long rel = first - src.start_blok;
    std::string which = count == 1 ? "block " + std::to_string(rel) + " of the file (volume block " +
                                         std::to_string(first) + ")"
                                   : "blocks " + std::to_string(rel) + "-" + std::to_string(rel + count - 1) +
                                         " of the file (volume blocks " + std::to_string(first) + "-" +
                                         std::to_string(first + count - 1) + ")";
    say(rtname(src.curfile) + ": " + which + " cannot be read, written as zeros: " + why);
}

bool DOSdisk::readblock(RTdisk& src, char*& a_buff, damage& bad)
{
    if (!src.RTreads(&a_buff).is_err())
        return true;
    if (!salvage)
        return false;
    // Salvaging, a block that cannot be read is written as zeros, and each
    // run of them is named once.
    static const char zeros[rt11::BLOCKSIZE] = {};
    if (bad.count == 0 || src.cur_blok != bad.first + bad.count) {
        if (bad.count)
            salvaged(src, bad.first, bad.count, bad.why);
        bad.first = src.cur_blok;
        bad.count = 0;
        bad.why = dos::lasterror();
    }
    bad.count++;
    src.cur_blok++;
    a_buff = const_cast<char*>(zeros);
    return true;
}

void DOSdisk::salvagedone(const RTdisk& src, const damage& bad)
{
    if (bad.count == 0)
        return;
    salvaged(src, bad.first, bad.count, bad.why);
    damaged++;
}

static void writefailed(const std::string& why)
{
    // A reader that went away ends the run as it ends cat in a pipeline.
    if (errno == EPIPE)
        dos::killedbypipe();
    std::cout << "Write error on destination disk (disk full?).\n";
    say(why);
    dos::exit(1);
}

static void writeblock(int handle, const char* data, std::size_t n)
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

// Where the file at the current entry of src goes, after its console line:
// the handle of the stream or of the host file created, or -1 when an
// existing file is kept (--no-clobber).
int DOSdisk::destination(const RTdisk& src, unsigned nth)
{
    if (stream >= 0) {
        std::cout << " to: " << streamname << '\n';
        return stream;
    }
    char curdest[PATHSIZE];
    char hostdest[PATHSIZE];
    compose(src.curfile, curdest, hostdest, nth);
    std::cout << " to: " << curdest << '\n';

    std::string why;
    dos::stat_t st;
    if (noclobber && dos::stat(hostdest, &st) == 0 && !haswritten(st)) {
        say(std::string(curdest) + " exists and is kept (--no-clobber)");
        return -1;
    }
    int handle = create(src.curfile, curdest, hostdest, why);
    if (handle < 0) {
        std::cout << "Could not create destination file.\n";
        say(why);
        if (!keepgoing)
            dos::exit(1);
        notcopied++;
    }
    return handle;
}

bool DOSdisk::haswritten(const dos::stat_t& st) const
{
    return written.count(st.st_host) > 0;
}

bool DOSdisk::copyblocks(RTdisk& src, int handle)
{
    // Into a stream a file goes only once it is read whole: one that cannot
    // be read leaves none of its bytes between the others.
    if (handle == stream) {
        std::string bytes;
        if (!readwhole(src, handle, bytes))
            return false;
        writeblock(handle, bytes.data(), bytes.size());
        return true;
    }
    // A large file goes from the volume's image to the DOS file inside the
    // host's kernel where the volume lies in the image as it is; what is left
    // (all of it from a capture or an 8-inch diskette, everything from a block
    // that cannot be read on) goes block by block.
    if (src.leng >= KERNELCOPY)
        src.RTcopyto(handle);
    std::string why;
    damage bad;
    while (!src.RTeof()) {
        char* a_buff = nullptr;
        long had = bad.count;
        if (!readblock(src, a_buff, bad)) {
            readfailed(src, handle, blockwhy(src.cur_blok, dos::lasterror()));
            return false;
        }
        if (dos::write(handle, a_buff, rt11::BLOCKSIZE, &why) != rt11::BLOCKSIZE)
            writefailed(why);
        // Past a block salvaged, the rest goes inside the kernel again.
        if (had && bad.count == had && src.leng >= KERNELCOPY)
            src.RTcopyto(handle);
    }
    salvagedone(src, bad);
    return true;
}

bool DOSdisk::readwhole(RTdisk& src, int handle, std::string& bytes)
{
    damage bad;
    while (!src.RTeof()) {
        char* a_buff = nullptr;
        if (!readblock(src, a_buff, bad)) {
            readfailed(src, handle, blockwhy(src.cur_blok, dos::lasterror()));
            return false;
        }
        bytes.append(a_buff, rt11::BLOCKSIZE);
    }
    salvagedone(src, bad);
    return true;
}

bool DOSdisk::copytext(RTdisk& src, int handle)
{
    // Only the whole file tells whether it is text: it is read first.
    std::string bytes;
    if (!readwhole(src, handle, bytes))
        return false;
    if (!rt11::istext(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        say(rtname(src.curfile) + " is not text: copied unchanged");
        writeblock(handle, bytes.data(), bytes.size());
        return true;
    }
    std::string text = rt11::tounix(bytes);
    if (charset) {
        std::string utf8;
        unsigned long before = charset->bad;
        charset->put(text.data(), text.size(), utf8);
        charset->end(utf8);
        unsigned long bad = charset->bad - before;
        if (bad > 0)
            say(rtname(src.curfile) + ": " + std::to_string(bad) + (bad == 1 ? " byte is" : " bytes are") +
                " no character of " + charsetname + ", each written as U+FFFD");
        text.swap(utf8);
    }
    writeblock(handle, text.data(), text.size());
    return true;
}

// Cuts the current entry's length to the blocks the image holds, saying so on
// standard error (for what) when it has to.
static void cuttoimage(RTdisk& src, const std::string& what)
{
    dos::result r;
    const dos::volume* vol = dos::drivevolume(src.srcdriv(), r);
    if (!vol || vol->top().holds(static_cast<unsigned long long>(src.start_blok + src.leng) * dos::SECTOR))
        return;
    long blocks = static_cast<long>(vol->blocks());
    long held = src.start_blok < blocks ? blocks - src.start_blok : 0;
    say(what + ": blocks " + std::to_string(src.start_blok + held) + " to " +
        std::to_string(src.start_blok + src.leng - 1) + " lie beyond the end of " + vol->name + " (" +
        std::to_string(blocks) + " blocks); the copy holds the " + std::to_string(held) + " before them");
    src.leng = held;
}

// Says on standard error that the file at the current entry of src is no
// permanent one, and cuts its length to the blocks the image holds.
static void rescuing(RTdisk& src)
{
    std::string name = rtname(src.curfile);
    if (src.kind() == rt11::areakind::tentative)
        say(name +
            " is tentative (it was being written when the system stopped): its blocks may since have "
            "been reused or merged with free space");
    else
        say(name + " was deleted: its blocks may since have been reused or merged with free space");
    cuttoimage(src, name);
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
        whole = text ? copytext(src, handle) : copyblocks(src, handle);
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
    if (dos::close(handle, &why) != 0)
        writefailed(why);
    if (file)
        written[st.st_host] = rtname(src.curfile);
}

void DOSdisk::endstream()
{
    std::string why;
    if (stream >= 0 && dos::close(stream, &why) != 0)
        writefailed(why);
    stream = -1;
}

ercode DOSdisk::copyunused(RTdisk src)
{
    std::cout << "VOLGET ";
    src.srcfile.print();
    std::cout << ' ';
    destfile.print();
    std::cout << '\n';
    std::cout << "Copying unused areas...\n";

    // Two entries of a damaged directory may give one area: the second takes
    // a name of its own.
    rt11::namecount names;
    for (ercode e = src.RTFindFirst(); !e.is_err(); e = src.RTFindNext()) {
        if ((src.status & rt11::E_PERM) || src.leng == 0)
            continue;
        char base[48];
        std::snprintf(base, sizeof base, "unused-%05ld-%ld.bin", src.start_blok, src.leng);
        std::string name = rt11::nthname(base, names.take(base));
        std::string curdest = std::string(destfile.drive) + ":" + destfile.dir + name;
        std::string hostdest = std::string(destfile.drive) + ":" + destfile.typed_dir + name;
        std::cout << "Unused area at block " << src.start_blok << ", " << src.leng
                  << (src.leng == 1 ? " block" : " blocks") << ", to: " << curdest << '\n';
        dos::stat_t st;
        if (noclobber && dos::stat(hostdest.c_str(), &st) == 0) {
            say(curdest + " exists and is kept (--no-clobber)");
            continue;
        }
        RTdisk area = src;
        area.RTopenarea();
        cuttoimage(area, "the area at block " + std::to_string(area.start_blok));
        std::string why;
        int handle = dos::_creat(hostdest.c_str(), 0x20, &why);
        if (handle < 0) {
            std::cout << "Could not create destination file.\n";
            say(why);
            dos::exit(1);
        }
        bool whole = copyblocks(area, handle);
        area.RTclose();
        if (whole && dos::close(handle, &why) != 0)
            writefailed(why);
    }
    return ercode(0);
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
