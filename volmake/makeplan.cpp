// makeplan.cpp --- what volmake is asked to write, laid out, checked for room, written and read back
#include "volmake/makeplan.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_set>

#include "image/form/imagepath.h"
#include "rt11/decdates.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/hostfiles.h"
#include "image/base/writeall.h"
#include "rt11/rad50.h"
#include "rt11/rtdisk.h"
#include "rt11/rtfile.h"
#include "rt11/text.h"

namespace {

// Bounds a size given as a number, a host file as read, and that file again once text conversion
// has lengthened it.
const unsigned long MAXBLOCKS = 65535;

// The drive BASE is bound to while it is read; the new image is read back as Y:.
const int BASEDRIVE = 'X' - 'A';

// The sizes a volume is made in unless told, the smallest first.
const volsize SIZES[] = {
    {"rx01", 494, 494},
    {"rx50", 800, 800},
    {"rx02", 988, 988},
    {"rk05", 4800, 4800},
    {"rl01", rt11::RL01_PACK, rt11::RL01_PACK - rt11::RL_UNUSED},
    {"rl02", rt11::RL02_PACK, rt11::RL02_PACK - rt11::RL_UNUSED},
};

// Flushing standard output first keeps a message in its place among earlier output when both
// streams go to one terminal.
void say(const std::string& line)
{
    std::cout.flush();
    std::cerr << "volmake: " << line << '\n';
}

// Takes decimal digits only, so a sign, a blank or an empty string fails. Nine digits at most
// reach stoul, and 999999999 fits even a 32-bit unsigned long, so it cannot throw. n is also
// written when the value is above max, so callers use it only after true.
bool number(const std::string& s, unsigned long max, unsigned long& n)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::stoul(s);
    return n <= max;
}

std::string blocks(unsigned long n)
{
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

std::string decoded(const unsigned w[3])
{
    return rt11::decodedname(w);
}

// True when the RT-11 name text (NAME.EXT) matches the pattern.
bool matches(const std::string& pattern, const std::string& name)
{
    // RTfile is given a writable, NUL-ended buffer, so the pattern is copied rather than passed
    // from the const string.
    std::vector<char> p(pattern.begin(), pattern.end());
    p.push_back('\0');
    RTfile spec(p.data());
    RTfile f;
    std::size_t dot = name.find('.');
    std::string n = name.substr(0, dot), e = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Clearing both fields first leaves zeros after a short name; the copies stop at 6 and 3
    // characters so that a longer text cannot run past them.
    std::memset(f.name, 0, sizeof f.name);
    std::memset(f.ext, 0, sizeof f.ext);
    std::memcpy(f.name, n.data(), std::min<std::size_t>(n.size(), 6));
    std::memcpy(f.ext, e.data(), std::min<std::size_t>(e.size(), 3));
    return spec.testRTspec(f) == 1;
}

// Rounds up to whole blocks with NULs: one byte over a block becomes two blocks, an exact multiple
// is unchanged, and empty data stays empty. The layout and the comparison in verify both work on
// these whole blocks.
std::string padded(const std::string& data)
{
    std::string b = data;
    b.resize((data.size() + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE * rt11::BLOCKSIZE, '\0');
    return b;
}

}   // namespace

std::vector<std::string> sizenames(const std::string&)
{
    std::vector<std::string> names;
    for (const volsize& v : SIZES)
        names.push_back(v.name);
    return names;
}

// A listed name wins; otherwise the text must be a block count, which gives an unnamed size whose
// pack and volume are equal. s is left alone on failure. Zero passes here, and configure applies
// the lower limit of 8.
bool parsesize(const std::string& name, volsize& s)
{
    for (const volsize& v : SIZES)
        if (name == v.name) {
            s = v;
            return true;
        }
    unsigned long n;
    if (!number(name, MAXBLOCKS, n))
        return false;
    s = volsize{"", n, n};
    return true;
}

bool makeplan::configure(const makesettings& settings, const std::vector<std::string>& operands, std::string& why)
{
    usage = true;
    opts = settings;
    if (opts.replace) {
        // BASE is the image: every operand is a file to store.
        if (opts.from.empty()) {
            why = "--replace changes BASE: give --from=BASE";
            return false;
        }
        image = opts.from;
        files = operands;
    } else {
        if (operands.empty()) {
            why = "no IMAGE is named";
            return false;
        }
        image = operands[0];
        files.assign(operands.begin() + 1, operands.end());
    }
    unsigned long n;
    if (const std::optional<std::string>& v = opts.size) {
        if (!parsesize(*v, size) || size.blocks < 8) {
            why = "--size=" + *v + ": give rx01, rx02, rx50, rk05, rl01, rl02, or 8 to 65535 blocks";
            return false;
        }
    }
    if (const std::optional<std::string>& v = opts.segments) {
        if (!number(*v, 31, n) || n < 1) {
            why = "--segments=" + *v + ": give 1 to 31";
            return false;
        }
        segments = static_cast<unsigned>(n);
    }
    if (const std::optional<std::string>& v = opts.extra) {
        if (!number(*v, 322, n) || n % 2) {
            why = "--extra=" + *v + ": give an even number of bytes, 0 to 322";
            return false;
        }
        extra = static_cast<unsigned>(n);
    }
    if (opts.volid)
        volid = *opts.volid;
    if (opts.owner)
        owner = *opts.owner;
    for (const std::string* t : {&volid, &owner})
        if (t->size() > 12 || t->find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~") != std::string::npos) {
            why = "a home block text holds up to 12 printable ASCII characters, not '" + *t + "'";
            return false;
        }
    usage = false;
    if (opts.replace && (opts.physical || opts.imd || opts.logical)) {
        why = "--replace writes BASE in its own form: --physical, --imd and --logical write a new IMAGE";
        return false;
    }
    if (!opts.directory.empty() && !files.empty()) {
        why = "name FILEs or give -C DIR, not both";
        return false;
    }
    if (opts.from.empty() && !opts.deletes.empty()) {
        why = "--delete removes files of BASE: give --from=BASE";
        return false;
    }
    if (!opts.from.empty() && (opts.size || opts.segments || opts.extra || opts.volid || opts.owner)) {
        why =
            "--from keeps BASE's size, directory and home block: --size, --segments, --extra, "
            "--volume-id and --owner cannot change them";
        return false;
    }
    if (!opts.charset.empty() && !opts.text) {
        why = "--charset converts text files: give -t too";
        return false;
    }
    if (!opts.charset.empty()) {
        std::string out;
        unsigned long lost;
        if (!rt11::fromutf8("", opts.charset, out, lost, why))
            return false;
    }
    if (opts.physical + opts.imd + opts.logical > 1) {
        why = std::string(opts.physical ? "--physical" : "--imd") + " and " + (opts.logical ? "--logical" : "--imd") +
              " are two forms: give one";
        return false;
    }
    // With no file and no BASE the volume is empty, as INITIALIZE makes it.
    long long t;
    return dos::sourcetime(&t, &why) >= 0;
}

bool makeplan::takefile(const std::string& path, std::string& why)
{
    // A file stored as it is is measured, not read: one too big for the
    // volume is refused before a byte of it is read, and its bytes go from
    // it into the image when that is written.  In text mode its bytes decide.
    dos::hostdata d;
    hostinput in;
    in.path = path;
    if (!opts.text) {
        if (!dos::stathost(path, MAXBLOCKS * rt11::BLOCKSIZE, in.size, d.mtime, why))
            return false;
        in.streamed = true;
    } else if (!dos::readhost(path, MAXBLOCKS * rt11::BLOCKSIZE, d, why)) {
        return false;
    }
    in.mtime = d.mtime;
    std::string bad;
    if (!rt11::torad50name(path, in.name, bad)) {
        if (!opts.rename) {
            why = path + ": " + bad + " (--rename maps it)";
            return false;
        }
        in.name = rt11::renamed(path);
        say(path + ": stored as " + in.name.text);
    }
    in.data = d.bytes;
    if (!totext(in, why))
        return false;
    dos::date day = dos::localday(d.mtime);
    in.date = dectortdate(day);
    if (!in.date)
        say(path + ": modified in " + std::to_string(day.da_year) +
            ", outside the years 1972 to 2099 an RT-11 date holds; its entry has no date");
    for (const std::string& p : opts.protects)
        in.prot = in.prot || matches(p, in.name.text + (in.name.text.find('.') == std::string::npos ? "." : ""));
    auto seen = named.emplace(in.name.text, inputs.size());
    if (!seen.second) {
        why = inputs[seen.first->second].path + " and " + path + " both are " + in.name.text + " on the volume";
        return false;
    }
    inputs.push_back(in);
    return true;
}

bool makeplan::totext(hostinput& in, std::string& why) const
{
    if (!opts.text)
        return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data.data());
    if (rt11::istext(p, in.data.size())) {
        std::string converted = in.data;
        unsigned long lost = 0;
        if (!opts.charset.empty() && !rt11::fromutf8(in.data, opts.charset, converted, lost, why))
            return false;
        if (lost)
            say(in.path + ": " + std::to_string(lost) + (lost == 1 ? " character" : " characters") + " that " +
                opts.charset + " lacks stored as '?'");
        in.data = rt11::tort11(converted);
    } else if (!quiet)
        say(in.path + ": is not text; stored unchanged");
    if (in.data.size() > MAXBLOCKS * rt11::BLOCKSIZE) {
        why = in.path + ": with CR LF line ends it holds more than a volume can";
        return false;
    }
    return true;
}

bool makeplan::gather(std::string& why)
{
    std::vector<std::string> paths = files;
    if (!opts.directory.empty()) {
        std::vector<std::string> names;
        if (!dos::listhost(opts.directory, names, why))
            return false;
        for (const std::string& n : names)
            paths.push_back(opts.directory + (opts.directory.back() == '/' ? "" : "/") + n);
    }
    for (const std::string& p : paths)
        if (!takefile(p, why))
            return false;
    return true;
}

long long makeplan::newest() const
{
    // BASE's time counts only when no file is added. With inputs the search starts at 0, so times
    // before 1970 give 0.
    long long t = inputs.empty() ? basetime : 0;
    for (const hostinput& in : inputs)
        t = std::max(t, in.mtime);
    return t;
}

// The date the system gives the empty area of a new volume: the day it is made.
unsigned makeplan::emptydate() const
{
    long long t = newest();
    std::string why;
    // sourcetime is handed the newest time and may put another in its place. Zero means that no
    // time is known, as for a new volume without files, and the area then has no date.
    if (dos::sourcetime(&t, &why) < 0 || t == 0)
        return 0;
    return dectortdate(dos::localday(t));
}

// Enters every input into the directory.  full: it failed for want of
// directory segments, not of blocks.
bool makeplan::place(bool tell, std::string& why, bool& full)
{
    full = false;
    std::size_t placed = 0;
    // The names of the permanent files there, so that a file that replaces
    // none is not looked for in the whole directory.
    auto key = [](const unsigned w[3]) {
        return static_cast<unsigned long long>(w[0]) << 32 | static_cast<unsigned long long>(w[1]) << 16 | w[2];
    };
    std::unordered_set<unsigned long long> there;
    for (const rt11::rtsegment& seg : directory.chain)
        for (const rt11::rtentry& x : seg.entries)
            if (x.permanent())
                there.insert(key(x.name));
    for (const hostinput& in : inputs) {
        rt11::rtentry e;
        e.status = rt11::E_PERM | (in.prot ? rt11::E_PROT : 0);
        std::copy(in.name.words, in.name.words + 3, e.name);
        e.leng = (in.length() + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE;
        e.date = in.date;
        std::size_t oi = 0, ok = 0;
        bool replaces = !there.insert(key(e.name)).second && directory.find(e.name, oi, ok);
        const bool replacing = replaces;
        unsigned long oldstart = replaces ? directory.start(oi, ok) : 0;
        unsigned long oldleng = replaces ? directory.chain[oi].entries[ok].leng : 0;
        rt11::rtplace where;
        std::string reason;
        if (!directory.enter(e, where, reason)) {
            full = reason.find("directory is full") != std::string::npos;
            why = "does not fit: " + in.path + " (" + blocks(e.leng) + "): " + reason + "; " + std::to_string(placed) +
                  " of the " + std::to_string(inputs.size()) + " files fit";
            return false;
        }
        placed++;
        if (replaces) {
            // As COPY does: the new file is entered first, then the old
            // entry becomes an empty area.  The old one is found by its
            // place, as a split may have moved it; a file of no blocks can
            // have the new one's place, which is passed over.
            for (std::size_t i = 0; i < directory.chain.size() && replaces; i++)
                for (std::size_t k = 0; k < directory.chain[i].entries.size() && replaces; k++) {
                    const rt11::rtentry& x = directory.chain[i].entries[k];
                    if (x.permanent() && std::equal(x.name, x.name + 3, e.name) && directory.start(i, k) == oldstart &&
                        !(i == where.i && k == where.k)) {
                        directory.remove(i, k);
                        replaces = false;
                    }
                }
            for (std::size_t j = 0; j < expect.size(); j++)
                if (expect[j].start == oldstart && expect[j].name == decoded(e.name)) {
                    expect.erase(expect.begin() + static_cast<long>(j));
                    break;
                }
        }
        if (replacing) {
            say(in.name.text + " replaces BASE's " + in.name.text + "; its " + blocks(oldleng) + " at block " +
                std::to_string(oldstart) + " are now empty");
        }
        if (tell)
            say(in.path + ": " + in.name.text + ", " + blocks(e.leng) + " at block " + std::to_string(where.start) +
                " in segment " + std::to_string(where.segment) + ": the first empty area that holds it (" +
                blocks(where.area) + ")" + (where.split ? ", after its full segment was split" : ""));
        expected x;
        x.name = decoded(e.name);
        x.start = where.start;
        if (in.streamed)
            x.input = &in - inputs.data();
        else
            x.bytes = padded(in.data);
        x.readable = e.leng;
        x.added = true;
        expect.push_back(x);
    }
    return true;
}

bool makeplan::build(const volsize& s, unsigned segs, std::string& why, bool& full)
{
    full = false;
    expect.clear();
    const unsigned long first = rt11::DIRSTART + 2ul * segs;
    if (s.blocks < first + 1) {
        why = "does not fit: " + std::to_string(segs) + " directory segments need " + blocks(first + 1) +
              ", the volume has " + std::to_string(s.blocks);
        return false;
    }
    if (needed() > s.blocks - first) {
        why = "does not fit: " + blocks(needed()) + " needed, " + std::to_string(s.blocks - first) + " free";
        return false;
    }
    directory.initialize(segs, extra, s.blocks, emptydate());
    if (!place(false, why, full))
        return false;
    // A logical image is written as it is made (writestreamed): only its
    // home block and directory are held.
    if (streaming()) {
        volumebytes.assign(first * rt11::BLOCKSIZE, '\0');
        rt11::puthome(volumebytes, volid, owner);
        directory.store(volumebytes);
        return true;
    }
    volumebytes.assign(s.pack * rt11::BLOCKSIZE, '\0');
    rt11::puthome(volumebytes, volid, owner);
    directory.store(volumebytes);
    std::string bytes;
    for (const expected& x : expect) {
        if (!bytesof(x, bytes, why))
            return false;
        volumebytes.replace(x.start * rt11::BLOCKSIZE, bytes.size(), bytes);
    }
    if (s.pack != s.blocks)
        rt11::putbadsectors(volumebytes, s.pack);
    return true;
}

// A new volume in logical order, the one form that can be written a piece at
// a time in the order of its blocks.
bool makeplan::streaming() const
{
    return opts.from.empty() && !opts.physical && !opts.imd;
}

// The blocks of x: those held, or the streamed input's, read now and padded.
bool makeplan::bytesof(const expected& x, std::string& bytes, std::string& why) const
{
    if (x.input < 0) {
        bytes = x.bytes;
        return true;
    }
    const hostinput& in = inputs[static_cast<std::size_t>(x.input)];
    dos::hostdata d;
    if (!dos::readhost(in.path, MAXBLOCKS * rt11::BLOCKSIZE, d, why))
        return false;
    if (d.bytes.size() != in.size) {
        why = in.path + ": changed while the volume was made (" + std::to_string(in.size) + " bytes, now " +
              std::to_string(d.bytes.size()) + ")";
        return false;
    }
    d.bytes.resize((d.bytes.size() + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE * rt11::BLOCKSIZE, '\0');
    bytes.swap(d.bytes);
    return true;
}

// Writes the new logical image to out in the order of its blocks: the home
// block and directory held, each file's blocks (copied from its host file
// inside the kernel where they are not held), the empty areas as holes, and
// an RL01/RL02 pack's bad-sector file on its last track.
bool makeplan::writestreamed(dos::newfile& out, std::string& why) const
{
    if (!out.write(volumebytes, why))
        return false;
    unsigned long long at = volumebytes.size();
    std::vector<const expected*> order;
    for (const expected& x : expect)
        if (x.readable > 0)   // a file of no blocks has its place, but nothing to write there
            order.push_back(&x);
    std::sort(order.begin(), order.end(), [](const expected* a, const expected* b) { return a->start < b->start; });
    for (const expected* x : order) {
        const unsigned long long from = x->start * static_cast<unsigned long long>(rt11::BLOCKSIZE);
        const unsigned long long to = from + x->readable * static_cast<unsigned long long>(rt11::BLOCKSIZE);
        if (from < at) {
            why = image + ": two files would share blocks";
            return false;
        }
        if (from > at && !out.zeros(from - at, why))
            return false;
        if (x->input < 0) {
            if (!out.write(x->bytes, why))
                return false;
        } else {
            const hostinput& in = inputs[static_cast<std::size_t>(x->input)];
            if (!out.append(in.path, in.size, why) || !out.zeros(to - from - in.size, why))
                return false;
        }
        at = to;
    }
    const bool rl = size.pack != size.blocks;
    const unsigned long long end = (size.pack - (rl ? rt11::RL_TRACK : 0)) *
                                   static_cast<unsigned long long>(rt11::BLOCKSIZE);
    if (end > at && !out.zeros(end - at, why))
        return false;
    if (rl) {
        std::string track(rt11::RL_TRACK * rt11::BLOCKSIZE, '\0');
        rt11::putbadsectors(track, rt11::RL_TRACK);
        if (!out.write(track, why))
            return false;
    }
    return true;
}

// A new volume: of the size given, or the smallest that holds the files;
// with as many segments as INITIALIZE gives it, or more when the files need
// them and --segments did not say.
bool makeplan::fresh(std::string& why)
{
    std::vector<volsize> tries;
    if (opts.size)
        tries.push_back(size);
    else
        tries.assign(std::begin(SIZES), std::end(SIZES));
    for (const volsize& s : tries) {
        unsigned segs = opts.segments ? segments : rt11::defaultsegments(s.blocks);
        bool full = false;
        bool guessed = false;
        for (;;) {
            if (build(s, segs, why, full)) {
                size = s;
                segments = segs;
                return true;
            }
            if (!full || opts.segments || segs >= 31)
                break;
            // Into a new volume the files go one after another from its first
            // free block, and its segments split as they fill whatever their
            // number (a segment is split before its last entry is taken, so
            // even the volume's last block changes nothing): the files
            // entered once with all 31 tell how many the directory needs, and
            // the numbers below it are not tried each with all the files.
            unsigned need = guessed ? 0 : segmentsneeded();
            guessed = true;
            unsigned next = need > segs + 1 ? need : segs + 1;
            // The first number that leaves the files too few blocks ends the
            // search, as it would have one number at a time.
            for (unsigned k = segs + 1; k < next; k++)
                if (!roomfor(s, k)) {
                    next = k;
                    break;
                }
            segs = next;
        }
    }
    return false;
}

unsigned long makeplan::needed() const
{
    unsigned long n = 0;
    for (const hostinput& in : inputs)
        n += (in.length() + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE;
    return n;
}

// True when a new volume of s with segs segments has blocks for the inputs,
// as build finds before it enters them.
bool makeplan::roomfor(const volsize& s, unsigned segs) const
{
    const unsigned long first = rt11::DIRSTART + 2ul * segs;
    return s.blocks >= first + 1 && needed() <= s.blocks - first;
}

// The segments the inputs take entered into a new volume of 31 and room for
// them all; 0 when they do not go in so.
unsigned makeplan::segmentsneeded()
{
    directory.initialize(31, extra, rt11::MAXBLOCKS, 0);
    std::string why;
    bool full = false;
    unsigned need = place(false, why, full) ? directory.highest() : 0;
    expect.clear();
    return need;
}

bool makeplan::frombase(std::string& why, bool keep)
{
    dos::result r;
    std::string base = dos::hostfile(opts.from.c_str()) ? opts.from : dos::splitimage(opts.from).path;
    dos::hostmtime(base, basetime);
    // BASE is a drive's volume, opened as the tools open theirs, unless the
    // caller has it bound already (a read-write mount holds its image open).
    dos::volume* vol = nullptr;
    if (basedrive >= 0)
        vol = dos::drivevolume(basedrive, r);
    else {
        dos::setprobe(rt11::holdsdirectory);
        dos::setfinder(rt11::findfile);
        dos::bindimage(BASEDRIVE, opts.from, "--from");
        vol = dos::drivevolume(BASEDRIVE, r);
    }
    if (!vol) {
        why = r.why;
        return false;
    }
    if (opts.replace && !vol->unwritten().empty()) {
        why = opts.from + ": BASE's form (" + vol->unwritten() +
              ") is not written, so it cannot be replaced: write a new image (volmake --from=BASE IMAGE FILE...)";
        return false;
    }
    // Without keep, only the blocks the directory can take are held (31
    // segments), the others read into one buffer: a 65535-block BASE is not
    // 32 MB held and dropped again.
    const unsigned long held = keep ? vol->blocks() : std::min<unsigned long>(vol->blocks(), rt11::DIRSTART + 2 * 31);
    volumebytes.assign(held * rt11::BLOCKSIZE, '\0');
    std::string chunk(keep ? 0 : 64 * rt11::BLOCKSIZE, '\0');
    for (unsigned long b = 0; b < vol->blocks(); b += 64) {
        unsigned n = static_cast<unsigned>(std::min<unsigned long>(64, vol->blocks() - b));
        char* to = keep ? &volumebytes[b * rt11::BLOCKSIZE] : &chunk[0];
        r = vol->read(b, n, reinterpret_cast<unsigned char*>(to));
        if (!r.ok) {
            why = opts.from + ": " + r.why + "; every block of BASE is kept, so each must be read";
            return false;
        }
        if (!keep && b < held)
            std::memcpy(&volumebytes[b * rt11::BLOCKSIZE], to, std::min<unsigned long>(n, held - b) * rt11::BLOCKSIZE);
    }
    std::string bad;
    if (!directory.load(volumebytes, bad)) {
        why = opts.from + ": " + bad;
        return false;
    }
    // The files' bytes are taken from the image as read: nothing has changed
    // it yet.
    expect.clear();
    for (std::size_t i = 0; i < directory.chain.size(); i++)
        for (std::size_t k = 0; k < directory.chain[i].entries.size(); k++) {
            const rt11::rtentry& e = directory.chain[i].entries[k];
            if (!e.permanent())
                continue;
            expected x;
            x.name = decoded(e.name);
            x.start = directory.start(i, k);
            // Only the blocks within BASE are held: a directory can claim
            // 65535 blocks for each of its 2232 entries.
            unsigned long within = x.start < vol->blocks() ? std::min(e.leng, vol->blocks() - x.start) : 0;
            x.blocks = e.leng;
            if (within && keep)
                x.bytes = volumebytes.substr(x.start * rt11::BLOCKSIZE, within * rt11::BLOCKSIZE);
            x.readable = within;
            expect.push_back(x);
        }
    for (const std::string& p : opts.deletes) {
        bool any = false;
        for (std::size_t i = 0; i < directory.chain.size(); i++)
            for (std::size_t k = 0; k < directory.chain[i].entries.size(); k++) {
                const rt11::rtentry& e = directory.chain[i].entries[k];
                if (!e.permanent() || !matches(p, decoded(e.name)))
                    continue;
                unsigned long at = directory.start(i, k);
                say("--delete=" + p + ": " + decoded(e.name) + " (" + blocks(e.leng) + " at block " +
                    std::to_string(at) + ") removed");
                for (std::size_t j = 0; j < expect.size(); j++)
                    if (expect[j].start == at && expect[j].name == decoded(e.name)) {
                        expect.erase(expect.begin() + static_cast<long>(j));
                        break;
                    }
                directory.remove(i, k);
                any = true;
                k = static_cast<std::size_t>(-1);   // the segment changed: look at it again
            }
        if (!any)
            say("--delete=" + p + ": BASE holds no file of that name");
    }
    if (!applyedits(why))
        return false;
    // A kept file's blocks are copied as BASE holds them: one past its end
    // (BASE cut short) cannot be, as a bad sector cannot.  Empty areas there
    // are fine: many images are saved without their free tail.
    for (const expected& x : expect)
        if (x.readable < x.blocks) {
            const unsigned long first = x.start + x.readable;
            unsigned char block[rt11::BLOCKSIZE];
            r = vol->read(first, 1, block);
            why = opts.from + ": " + x.name + " cannot be read from its block " + std::to_string(x.readable) +
                  " (block " + std::to_string(first) + " of BASE) on: " + r.why +
                  "; every block of BASE's files is kept, so each must be read";
            return false;
        }
    bool full;
    if (!place(!quiet, why, full))
        return false;
    if (!keep)
        return true;
    unsigned long end = vol->blocks();
    for (const expected& x : expect)
        if (x.added)
            end = std::max(end, x.start + x.readable);
    volumebytes.resize(end * rt11::BLOCKSIZE, '\0');
    directory.store(volumebytes);
    std::string bytes;
    for (const expected& x : expect)
        if (x.added) {
            if (!bytesof(x, bytes, why))
                return false;
            volumebytes.replace(x.start * rt11::BLOCKSIZE, bytes.size(), bytes);
        }
    end = volumebytes.size() / rt11::BLOCKSIZE;
    size = volsize{"", end, end};
    return true;
}

bool makeplan::applyedits(std::string& why)
{
    for (const entryedit& ed : edits) {
        bool found = false;
        for (std::size_t i = 0; i < directory.chain.size() && !found; i++)
            for (std::size_t k = 0; k < directory.chain[i].entries.size() && !found; k++) {
                rt11::rtentry& e = directory.chain[i].entries[k];
                if (!e.permanent() || directory.start(i, k) != ed.start || decoded(e.name) != ed.name)
                    continue;
                found = true;
                std::size_t j = 0;
                while (j < expect.size() && !(expect[j].start == ed.start && expect[j].name == ed.name))
                    j++;
                if (ed.remove) {
                    if (j < expect.size())
                        expect.erase(expect.begin() + static_cast<long>(j));
                    directory.remove(i, k);
                    continue;
                }
                if (ed.newname.words[0] || ed.newname.words[1] || ed.newname.words[2])
                    std::copy(ed.newname.words, ed.newname.words + 3, e.name);
                e.status = (e.status & ~static_cast<unsigned>(rt11::E_PROT)) | (ed.prot ? rt11::E_PROT : 0);
                e.date = ed.date;
                if (j < expect.size())
                    expect[j].name = decoded(e.name);
            }
        if (!found) {
            why = opts.from + ": holds no " + ed.name + " at block " + std::to_string(ed.start);
            return false;
        }
    }
    return true;
}

bool makeplan::takesbase(std::string& why)
{
    return frombase(why, false);
}

bool makeplan::make(std::string& bytes, std::string& within, std::string& why)
{
    if (!frombase(why))
        return false;
    bytes = form(why, within);
    return !bytes.empty();
}

// The image in the form asked for: block by block, or as a diskette's drive
// lays it out (an 8-inch one's physical order, an RX50's interleave and
// skew), raw or as an ImageDisk capture of the diskette; with --from and no
// form asked for, in BASE's form, every byte of BASE outside the volume's
// blocks kept.  within is what then names the volume in the file ("@1").
std::string makeplan::form(std::string& why, std::string& within) const
{
    within.clear();
    std::string out;
    if (!opts.from.empty() && !opts.physical && !opts.imd && !opts.logical) {
        dos::result r;
        const dos::volume* vol = dos::drivevolume(basedrive >= 0 ? basedrive : BASEDRIVE, r);
        std::string unwritten = vol ? vol->unwritten() : "";
        if (vol && unwritten.empty()) {
            r = vol->rebuild(volumebytes, out);
            if (!r.ok) {
                why = opts.from + ": " + r.why + "; --logical writes the volume alone";
                return std::string();
            }
            within = vol->within();
            return out;
        }
        if (vol)
            say(opts.from + ": " + image + " is a logical image: BASE's form (" + unwritten +
                ") is not written (--physical and --imd write a diskette's)");
    }
    int date[6] = {0, 0, 0, 0, 0, 0};
    if (opts.imd) {
        long long t = newest();
        if (dos::sourcetime(&t, &why) < 0)
            return std::string();
        dos::date d = dos::utcday(t, date + 3);
        date[0] = d.da_year;
        date[1] = d.da_mon;
        date[2] = d.da_day;
    }
    dos::result r = dos::formimage(volumebytes,
                                   opts.physical ? dos::writeform::physical
                                   : opts.imd    ? dos::writeform::imd
                                                 : dos::writeform::logical,
                                   date, out);
    if (!r.ok)
        why = r.why;
    return out;
}

// The blocks of the file open in r are those of x, read a megabyte at a
// time; a streamed file's are compared with its host file, read again.
// False with what differs (" differs in its block N ...") in why.
bool makeplan::sameblocks(RTdisk& r, const expected& x, std::string& why) const
{
    const std::size_t most = 2048, bs = rt11::BLOCKSIZE;
    std::string got(std::min<unsigned long>(x.readable, most) * bs, '\0'), want;
    dos::hostreader host;
    const hostinput* in = x.input < 0 ? nullptr : &inputs[static_cast<std::size_t>(x.input)];
    if (in && !host.open(in->path, why)) {
        why = ": cannot be compared with what was written: " + why;
        return false;
    }
    for (unsigned long b = 0; b < x.readable;) {
        long n = r.RTreadmany(&got[0], static_cast<long>(std::min<unsigned long>(x.readable - b, most)));
        if (n == 0) {
            char* block = nullptr;
            if (r.RTreads(&block).is_err()) {
                why = " differs in its block " + std::to_string(b) + " from what was written: it cannot be read";
                return false;
            }
            std::memcpy(&got[0], block, bs);
            n = 1;
        }
        const unsigned long long off = b * static_cast<unsigned long long>(bs), len = n * static_cast<std::size_t>(bs);
        const char* expect = x.bytes.data() + off;
        if (in) {
            // The file's own bytes, then the zeros that fill its last block.
            unsigned long long have = in->size > off ? std::min<unsigned long long>(in->size - off, len) : 0;
            want.assign(len, '\0');
            std::string failed;
            if (have && !host.read(off, &want[0], static_cast<std::size_t>(have), failed)) {
                why = ": cannot be compared with what was written: " + failed;
                return false;
            }
            expect = want.data();
        }
        if (std::memcmp(got.data(), expect, len) != 0) {
            unsigned long k = 0;
            while (std::memcmp(got.data() + k * bs, expect + k * bs, bs) == 0)
                k++;
            why = " differs in its block " + std::to_string(b + k) + " from what was written";
            return false;
        }
        b += static_cast<unsigned long>(n);
    }
    return true;
}

// Reads the new image back through the volume reader, as the tools read it:
// every entry as laid out, every permanent file's blocks as expected.
bool makeplan::verify(const std::string& path, std::string& why) const
{
    bool ok = readback(path, why);
    // The image read back is let go: held open by the drive, it would be one
    // more open of the file once named (a read-write mount leases it).
    dos::bindimage('Y' - 'A', "");
    return ok;
}

bool makeplan::readback(const std::string& path, std::string& why) const
{
    const int drive = 'Y' - 'A';
    dos::bindimage(drive, path, image);
    RTdisk r;
    char spec[] = "Y:*.*";
    r.setsrc(spec);
    std::vector<const rt11::rtentry*> laid;
    std::vector<unsigned long> starts;
    for (std::size_t i = 0; i < directory.chain.size(); i++)
        for (std::size_t k = 0; k < directory.chain[i].entries.size(); k++) {
            laid.push_back(&directory.chain[i].entries[k]);
            starts.push_back(directory.start(i, k));
        }
    std::map<std::pair<unsigned long, std::string>, const expected*> byblock;
    for (const expected& x : expect)
        byblock[{x.start, x.name}] = &x;
    std::size_t n = 0, files = 0;
    const std::string bad = "reading " + image + " back: ";
    for (ercode e = r.RTFindFirst(); !e.is_err(); e = r.RTFindNext(), n++) {
        if (n >= laid.size()) {
            why = bad + "more entries than were written";
            return false;
        }
        const rt11::rtentry& w = *laid[n];
        std::string name = std::string(r.curfile.name) + "." + r.curfile.ext;
        if (r.status != w.status || static_cast<unsigned long>(r.leng) != w.leng || r.date != w.date ||
            static_cast<unsigned long>(r.start_blok) != starts[n] || (w.permanent() && name != decoded(w.name))) {
            why = bad + "entry " + std::to_string(n + 1) + " (" + name + ") is not as written";
            return false;
        }
        if (!w.permanent())
            continue;
        auto it = byblock.find({starts[n], name});
        if (it == byblock.end()) {
            why = bad + name + " is not where it was written";
            return false;
        }
        const expected& x = *it->second;
        files++;
        if (r.RTopen(1).is_err()) {
            why = bad + name + " cannot be opened";
            return false;
        }
        bool same = sameblocks(r, x, why);
        r.RTclose();
        if (!same) {
            why = bad + name + why;
            return false;
        }
    }
    if (n != laid.size() || files != expect.size()) {
        why = bad + std::to_string(n) + " entries read of the " + std::to_string(laid.size()) + " written";
        return false;
    }
    if (opts.from.empty() && (std::string(r.volid) != (volid + std::string(12, ' ')).substr(0, 12) ||
                              std::string(r.volown) != (owner + std::string(12, ' ')).substr(0, 12))) {
        why = bad + "its home block is not as written";
        return false;
    }
    return true;
}

// volmake --replace: BASE itself is replaced by the new image, in its own
// form, under the lock a read-write mount of it takes, whole or not at all.
bool makeplan::replacebase(std::string& why)
{
    const std::string path = dos::hostfile(opts.from.c_str()) ? opts.from : dos::splitimage(opts.from).path;
    dos::volumelock lock;
    if (!lock.take(path, why))
        return false;
    {
        // What the replacement refuses (a block device, other hard links, a
        // file the user may not write) is refused before anything is read.
        dos::replacement probe;
        if (!probe.begin(path, 0, &lock, why))
            return false;
    }
    if (!gather(why) || !frombase(why))
        return false;
    std::string within;
    std::string bytes = form(why, within);
    if (bytes.empty())
        return false;
    dos::replacement out;
    if (!out.begin(path, bytes.size(), &lock, why))
        return false;
    if (!dos::writeall(out.fd, bytes.data(), bytes.size())) {
        why = path + ": writing the new image: " + std::strerror(errno);
        return false;
    }
    return verify(out.temp + within, why) && out.commit(why);
}

bool makeplan::run(std::string& why)
{
    if (opts.replace)
        return replacebase(why);
    unsigned long long idev = 0, iino = 0;
    bool exists = dos::hostidentity(image, idev, iino);
    if (!opts.from.empty()) {
        unsigned long long bdev = 0, bino = 0;
        if (!dos::hostidentity(opts.from, bdev, bino))
            dos::hostidentity(dos::splitimage(opts.from).path, bdev, bino);
        // BASE is one of the run's inputs, which nothing it writes may be.
        if (!dos::noteinput(opts.from))
            dos::noteinput(dos::splitimage(opts.from).path);
        if (exists && idev == bdev && iino == bino) {
            why = image + ": is BASE itself, which is never written (not even with --force)";
            return false;
        }
    }
    if (exists && !opts.force) {
        why = image + ": exists (--force replaces it)";
        return false;
    }
    if (!gather(why))
        return false;
    if (!(opts.from.empty() ? fresh(why) : frombase(why)))
        return false;
    std::string within, bytes;
    if (!streaming() && (bytes = form(why, within)).empty())
        return false;
    dos::newfile out;
    if (!out.create(image, opts.force, why) || !(streaming() ? writestreamed(out, why) : out.write(bytes, why)) ||
        !verify(out.temp + within, why) || !out.commit(why)) {
        if (out.exists)
            why += " (--force replaces it)";
        return false;
    }
    return true;
}
