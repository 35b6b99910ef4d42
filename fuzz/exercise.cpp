// exercise.cpp --- what the fuzz targets do with a volume: list it, read its files
#include "fuzz/exercise.h"

#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "image/dev/cachedev.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/host.h"
#include "image/dev/memdev.h"
#include "image/volume.h"
#include "rt11/rtcheck.h"
#include "rt11/rtdisk.h"
#include "rt11/rtmake.h"
#include "rt11/rtformat.h"
#include "tests/support/capture.h"
#include "tests/support/modelagree.h"
#include "volmount/mounttree.h"

namespace {

const int DRIVE_D = 3;

// A Teledisk capture is read by libdsk in a child process, which a damaged
// capture may bring down (its reader writes past its buffers): that is a
// refusal, not a fault of this program, so a child that the sanitizer stops
// or a signal kills ends quietly, instead of writing a crash input of the
// fuzzer's as its parent would.
void childdeath()
{
    _exit(1);
}
const bool QUIET_CHILDREN = [] {
    pthread_atfork(nullptr, nullptr, [] {
        __sanitizer_set_death_callback(childdeath);
        for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
            std::signal(sig, SIG_DFL);
    });
    return true;
}();

// Specifications the listing runs with: match-all, wildcards in each place,
// an empty extension, and a name that no entry can have.
const char* const SPECS[] = {"*.*", "D:*.MAC", "F?O.*", "A*B.?", "FOO.", "?????? .???", "-?"};

// Blocks read from files per input at most: the directory may point every
// entry at the whole image, and the time is better spent on other inputs.
const unsigned long READ_BUDGET = 4096;

// Thrown by the exit hook: the library ends the program on a fatal disk
// problem; here it ends one step, and the frames it leaves are unwound.
struct fatal_exit {
    int status;
};

[[noreturn]] void fatal_hook(int status)
{
    throw fatal_exit{status};
}

// Runs one step; a fatal path inside it ends only the step.
template <class F>
void step(F f)
{
    try {
        f();
    } catch (const fatal_exit&) {
    }
}

// Bytes an input may unpack to: far fewer than the tools allow, since a small
// compressed input can stand for more than the fuzzer's memory.
const unsigned long long UNPACK_BUDGET = 2 << 20;

// The file of a volume that is read as a volume itself, as VOL_D=fuzz.dsk@INNER.DSK
// reads it (the seeds name theirs so), and how deep such volumes are followed.
const char* const INNER = "INNER.DSK";
const unsigned INNER_DEPTH = 3;

// A volume of the bytes, read as a drive would read an image file: a
// compressed file or an archive is unpacked first.  rest is what follows the
// "@" of the binding; empty: none.
std::unique_ptr<dos::volume> volume_of(const unsigned char* data, std::size_t size, const char* name,
                                       const std::string& rest = "")
{
    dos::devstack stack;
    stack.push(std::make_unique<dos::memdev>(data, size, name));
    stack.push(std::make_unique<dos::cachedev>(stack.top()));
    dos::imagepath ip;
    ip.path = name;
    ip.at = !rest.empty();
    ip.rest = rest;
    dos::result r;
    return dos::openvolume(std::move(stack), ip, "VOL_D", rt11::holdsdirectory, r, UNPACK_BUDGET);
}

// True when the volume holds the file INNER.
bool holds_inner(dos::volume* vol)
{
    unsigned long start = 0, blocks = 0;
    std::string why;
    return vol && rt11::findfile(vol->top(), INNER, start, blocks, why);
}

void list_with(const char* text)
{
    RTdisk lister;
    char spec[32] = {};
    std::strncpy(spec, text, sizeof spec - 1);
    lister.setsrc(spec);
    lister.print_directory();
}

// Reads the file at the scanner's current entry through a copy of the scanner,
// as the copy tool does, within what is left of the budget.
void read_current(const RTdisk& scanner, unsigned long& budget)
{
    RTdisk reader = scanner;
    // A deleted or tentative file's area is read as volget --deleted reads it.
    if (((reader.status & rt11::E_PERM) ? reader.RTopen(1) : reader.RTopenarea()).is_err())
        return;
    step([&] {
        while (!reader.RTeof() && budget > 0) {
            char* block = nullptr;
            budget--;
            if (reader.RTreads(&block).is_err())
                break;
            // Touch both ends of the block so a short buffer shows up.
            volatile char first = block[0];
            volatile char last = block[rt11::BLOCKSIZE - 1];
            (void)first;
            (void)last;
        }
    });
    reader.RTclose();
}

void read_files()
{
    unsigned long budget = READ_BUDGET;
    RTdisk scanner;
    for (ercode e = scanner.RTFindFirst(); !e.is_err(); e = scanner.RTFindNext())
        if ((scanner.status & rt11::E_PERM) || rt11::kindword(scanner.kind()))
            read_current(scanner, budget);
}

// What volmount does with the volume, as it is and with -o text: its tree
// scanned, a file checked whole as an open does, and each file read where
// readers read (its start, across a block, its last byte, past its end).
void mount_files(bool text)
{
    mounttree tree;
    tree.drive = DRIVE_D;
    tree.opts.text = text;
    tree.scan();
    std::string why;
    // -o text reads every file whole: only where that stays within a few
    // times the budget of the other reads.
    if (text && (tree.used > static_cast<long>(4 * READ_BUDGET) || !tree.converttext(why)))
        return;
    unsigned long budget = READ_BUDGET;
    char buf[1300];
    for (mountfile& f : tree.files) {
        if (tree.find(f.name) != &f)
            std::abort();   // a name that finds another file
        if (f.blocks <= static_cast<long>(budget)) {
            budget -= static_cast<unsigned long>(f.blocks);
            tree.readswhole(f);
        }
        for (long long off : {0LL, 300LL, f.size - 1, f.size, 1LL << 32}) {
            if (budget < 3)
                return;
            budget -= 3;
            long n = tree.read(f, off, sizeof buf, buf, why);
            if (n > static_cast<long>(sizeof buf) || (off >= f.size && n > 0))
                std::abort();   // more bytes than asked, or bytes past the end
            int fd;
            long long at;
            tree.inhost(f, off, sizeof buf, fd, at);
        }
    }
}

// What volcat --check finds on the volume image holds, without the places:
// entries move as files are entered and segments split.  The image is bound
// as it is, no form looked for in it.
std::multiset<std::string> findings(const std::string& image)
{
    dos::devstack stack;
    stack.push(
        std::make_unique<dos::memdev>(reinterpret_cast<const unsigned char*>(image.data()), image.size(), "built.dsk"));
    dos::thehost().drives.bindvolume(DRIVE_D, std::make_unique<dos::volume>(std::move(stack), "built.dsk"));
    std::multiset<std::string> found;
    for (const rt11::finding& f : rt11::checkdirectory(DRIVE_D))
        // The files entered here have no bytes in the image, and joining
        // empty areas moves where an area past block 65535 begins.
        if (f.kind != rt11::faultkind::pastimage && f.kind != rt11::faultkind::pastvolume)
            found.insert(f.what);
    dos::thehost().drives.unbind(DRIVE_D);
    return found;
}

// True when a and b hold the same segments and entries; the highest-segment
// words aside, as the first one is written as the chain makes it.
bool same(const rt11::rtdirectory& a, const rt11::rtdirectory& b)
{
    if (a.tota != b.tota || a.extr != b.extr || a.chain.size() != b.chain.size())
        return false;
    for (std::size_t i = 0; i < a.chain.size(); i++) {
        const rt11::rtsegment &s = a.chain[i], &t = b.chain[i];
        if (s.number != t.number || s.strt != t.strt || s.entries.size() != t.entries.size())
            return false;
        for (std::size_t k = 0; k < s.entries.size(); k++) {
            const rt11::rtentry &e = s.entries[k], &f = t.entries[k];
            if (e.status != f.status || !std::equal(e.name, e.name + 3, f.name) || e.leng != f.leng ||
                e.chan != f.chan || e.jnum != f.jnum || e.date != f.date || e.extra != f.extra)
                return false;
        }
    }
    return true;
}

// The writer broke what it holds by design: the fuzzer takes the abort as a crash.
void broken(const char* what)
{
    std::fprintf(stderr, "build_on: %s\n", what);
    std::abort();
}

// What volmake --from does with a volume: its directory read into the
// writer, the first entry deleted, files entered (splitting a full
// segment), and the directory written back.  The directory stored must load
// again as it was held, and volcat --check must find nothing on it that it
// did not find before: entering, deleting and splitting keep every
// segment's total of blocks, its first block where a split does not make
// it, and its entries within the segment.
void build_on(const unsigned char* data, std::size_t size, const char* name)
{
    std::unique_ptr<dos::volume> vol = volume_of(data, size, name);
    if (!vol)
        return;
    const unsigned long blocks = std::min<unsigned long>(vol->blocks(), 4096);
    std::string image(blocks * rt11::BLOCKSIZE, '\0');
    for (unsigned long b = 0; b < blocks; b++)
        vol->read(b, 1, reinterpret_cast<unsigned char*>(&image[b * rt11::BLOCKSIZE]));
    rt11::rtdirectory d;
    std::string why;
    if (!d.load(image, why))
        return;
    const std::multiset<std::string> before = findings(image);
    if (!d.chain.empty() && !d.chain[0].entries.empty())
        d.remove(0, 0);
    rt11::rtentry e;
    e.status = rt11::E_PERM;
    for (unsigned long leng : {0ul, 3ul, 1ul})
        for (int i = 0; i < 40; i++) {
            e.leng = leng;
            rt11::rtplace where;
            if (!d.enter(e, where, why))
                break;
        }
    d.store(image);
    rt11::rtdirectory again;
    if (!again.load(image, why))
        broken(("the directory stored does not load again: " + why).c_str());
    if (!same(d, again))
        broken("the directory stored loads as another");
    const std::multiset<std::string> after = findings(image);
    for (const std::string& f : after)
        if (before.count(f) < after.count(f))
            broken(("volcat --check finds what it did not before: " + f).c_str());
}

// Lists, checks and reads the volume as drive D.
void exercise_bound(std::unique_ptr<dos::volume> vol)
{
    dos::thehost().drives.bindvolume(DRIVE_D, std::move(vol));
    for (const char* text : SPECS)
        step([&] { list_with(text); });
    // volcat -a and volcat --check.
    step([] {
        RTdisk all;
        all.show_all = true;
        all.print_directory();
    });
    step([] {
        RTdisk checked;
        checked.RTGetDirectory();
        rt11::checkdirectory(DRIVE_D);
    });
    // The directory model and the listing's scan agree on every entry, and
    // stop at the same fault.
    step([] {
        const std::string differs = modeldisagrees(DRIVE_D);
        if (!differs.empty()) {
            std::fprintf(stderr, "the directory model and the listing disagree: %s\n", differs.c_str());
            std::abort();
        }
    });
    step(read_files);
    step([] { mount_files(false); });
    step([] { mount_files(true); });
    dos::thehost().drives.unbind(DRIVE_D);
}

}   // namespace

void discard_output()
{
    // Never freed: the streams are flushed at exit, after static objects are gone.
    static nullbuf* sink = nullptr;
    if (sink)
        return;
    sink = new nullbuf;
    std::cout.rdbuf(sink);
    std::cerr.rdbuf(sink);
}

void rebuild_agrees(dos::volume& vol, const char* name);

void exercise_volume(const unsigned char* data, std::size_t size, const char* name)
{
    discard_output();
    dos::thehost().exithook = fatal_hook;
    std::unique_ptr<dos::volume> vol = volume_of(data, size, name);
    bool inner = holds_inner(vol.get());
    if (vol)
        rebuild_agrees(*vol, name);
    exercise_bound(std::move(vol));
    build_on(data, size, name);
    // A volume inside the volume, and one inside that, as far as they go.
    std::string rest;
    for (unsigned depth = 1; inner && depth <= INNER_DEPTH; depth++) {
        rest += (rest.empty() ? "" : "@") + std::string(INNER);
        vol = volume_of(data, size, name, rest);
        if (!vol)
            break;
        inner = holds_inner(vol.get());
        exercise_bound(std::move(vol));
    }
    dos::thehost().exithook = nullptr;
}

void read_every_block(const unsigned char* data, std::size_t size, const char* name)
{
    std::unique_ptr<dos::volume> vol = volume_of(data, size, name);
    if (!vol)
        return;
    unsigned char block[rt11::BLOCKSIZE];
    for (unsigned long b = 0; b < vol->blocks() && b < 70000; b++)
        vol->read(b, 1, block);
    rebuild_agrees(*vol, name);
}

// The image written back in its own form with the volume's blocks as they
// are (volmake --from of no file) reads as the same volume: the same blocks,
// each the same bytes.  Only where every block reads, and every layer's form
// is written back.
void rebuild_agrees(dos::volume& vol, const char* name)
{
    const unsigned long blocks = vol.blocks();
    if (!vol.unwritten().empty() || blocks > 4096)
        return;
    std::string logical(blocks * rt11::BLOCKSIZE, '\0');
    if (blocks && !vol.read(0, static_cast<unsigned>(blocks), reinterpret_cast<unsigned char*>(&logical[0])).ok)
        return;
    std::string out;
    if (!vol.rebuild(logical, out).ok)
        return;
    std::string within = vol.within();
    std::unique_ptr<dos::volume> again = volume_of(reinterpret_cast<const unsigned char*>(out.data()), out.size(), name,
                                                   within.empty() ? std::string() : within.substr(1));
    std::string back(blocks * rt11::BLOCKSIZE, '\0');
    if (!again || again->blocks() != blocks ||
        (blocks && !again->read(0, static_cast<unsigned>(blocks), reinterpret_cast<unsigned char*>(&back[0])).ok) ||
        back != logical) {
        std::cerr << "rebuild: the image written back in its form does not read as the volume it was ("
                  << (again ? std::to_string(again->blocks()) : std::string("no volume")) << " blocks of " << blocks
                  << ")\n";
        std::abort();
    }
}
