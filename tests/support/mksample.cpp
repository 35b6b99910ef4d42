// mksample.cpp --- writes the sample RT-11 diskette that the README lists
//
// mksample OUT.dsk: a 494-block volume with a small program in source, object
// and runnable form, two text files (one protected), an empty file, a freed
// area between files and free space at the end.  Its contents are fixed so the
// listing never changes.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/volbuilder.h"

namespace {

// RT-11 text files end their lines with CR LF.
vb::bytes crlf(const char* text)
{
    vb::bytes r;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            r += '\r';
        r += *p;
    }
    return r;
}

const char* const hello_mac =
    "\t.TITLE\tHELLO\tGREETING FROM THE SAMPLE DISKETTE\n"
    "\t.IDENT\t/V01.00/\n"
    ";\n"
    "; Prints one line on the console terminal and returns to the monitor.\n"
    ";\n"
    "\t.MCALL\t.PRINT,.EXIT\n"
    "\n"
    "START:\t.PRINT\t#MSG\t\t; TYPE THE GREETING\n"
    "\t.EXIT\t\t\t; BACK TO THE KEYBOARD MONITOR\n"
    "\n"
    "MSG:\t.ASCIZ\t/Hello from RT-11!/\n"
    "\t.EVEN\n"
    "\n"
    "\t.END\tSTART\n";

const char* const readme_txt =
    "This diskette holds a small example for reading RT-11 volumes on a PC.\n"
    "\n"
    "  HELLO.MAC   the program's MACRO-11 source\n"
    "  HELLO.OBJ   its object module\n"
    "  HELLO.SAV   the linked program: RUN HELLO prints a greeting\n"
    "  LETTER.TXT  a protected note\n"
    "  EMPTY.DAT   a file of no blocks\n"
    "\n"
    "Build it again with:\n"
    "\n"
    "  .MACRO HELLO\n"
    "  .LINK HELLO\n"
    "  .RUN HELLO\n";

const char* const letter_txt =
    "To whoever finds this diskette:\n"
    "\n"
    "It was kept in a drawer beside the PDP-11/23 for many years.\n"
    "The files on it still read back exactly as they were written.\n"
    "Please keep it write-protected.\n";

// The program as linked at 1000: MOV #MSG,R0; EMT 351 (.PRINT); EMT 350
// (.EXIT); then the text.
std::vector<unsigned> hello_code()
{
    std::vector<unsigned> w = {0012700, 0001010, 0104351, 0104350};
    vb::bytes msg("Hello from RT-11!\0", 18);
    for (std::size_t k = 0; k < msg.size(); k += 2)
        w.push_back(static_cast<unsigned char>(msg[k]) | static_cast<unsigned char>(msg[k + 1]) << 8);
    return w;
}

vb::bytes wordbytes(const std::vector<unsigned>& w)
{
    vb::bytes b(2 * w.size(), '\0');
    for (std::size_t k = 0; k < w.size(); ++k)
        vb::putword(b, 2 * k, w[k]);
    return b;
}

// One formatted binary record: 1, 0, length, the data, checksum.
vb::bytes record(const vb::bytes& data)
{
    vb::bytes r(4, '\0');
    vb::putword(r, 0, 1);
    vb::putword(r, 2, static_cast<unsigned>(data.size() + 4));
    r += data;
    unsigned sum = 0;
    for (unsigned char c : r)
        sum += c;
    r += static_cast<char>(-sum & 0xff);
    return r;
}

// Global symbol directory item: name in RAD50, flags, type, value.
std::vector<unsigned> gsd(const char* name, unsigned flags, unsigned type, unsigned value)
{
    std::array<unsigned, 3> n = vb::rad50name(name);
    return {n[0], n[1], flags | type << 8, value};
}

vb::bytes hello_obj()
{
    std::vector<unsigned> g = {1};
    for (const std::vector<unsigned>& item :
         {gsd("HELLO", 0, 0, 0), gsd(". ABS.", 0150, 5, 0), gsd(". ABS.", 0, 3, 01000)})
        g.insert(g.end(), item.begin(), item.end());
    std::vector<unsigned> text = {3, 01000};
    std::vector<unsigned> code = hello_code();
    text.insert(text.end(), code.begin(), code.end());
    return record(wordbytes(g)) + record(wordbytes({2})) + record(wordbytes(text)) + record(wordbytes({6}));
}

// Block 0 holds the start address, stack, top of program and the map of the
// blocks to load; the code follows in block 1, which is address 1000.
vb::bytes hello_sav()
{
    std::vector<unsigned> code = hello_code();
    vb::bytes b(2 * vb::BLOCK, '\0');
    vb::putword(b, 040, 01000);
    vb::putword(b, 042, 01000);
    vb::putword(b, 050, static_cast<unsigned>(01000 + 2 * code.size() - 2));
    b[0360] = static_cast<char>(0300);
    b.replace(vb::BLOCK, 2 * code.size(), wordbytes(code));
    return b;
}

vb::volume sample()
{
    vb::volume v;
    v.volid = "RT11A";
    v.owner = "SAMPLE";
    v.sysid = "DECRT11A";
    // As RT-11 initialises a single-density diskette: room for four segments,
    // one in use, so the files begin at block 14.
    vb::segment s;
    s.tota = 4;
    s.high = 1;
    s.entries = {
        vb::file("HELLO.MAC", crlf(hello_mac), vb::dateword(14, 3, 1985)),
        vb::file("HELLO.OBJ", hello_obj(), vb::dateword(14, 3, 1985)),
        vb::file("HELLO.SAV", hello_sav(), vb::dateword(14, 3, 1985)),
        vb::unused(4),
        vb::file("README.TXT", crlf(readme_txt), vb::dateword(9, 2, 2026)),
        vb::file("LETTER.TXT", crlf(letter_txt), vb::dateword(28, 11, 1997), true),
        vb::file("EMPTY.DAT", 0u, vb::dateword(1, 7, 2004)),
    };
    v.segments = {s};
    unsigned end = v.start(0, s.entries.size());
    v.segments[0].entries.push_back(vb::unused(v.blocks - end));
    return v;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksample OUT.dsk\n");
        return 1;
    }
    if (!vb::save(argv[1], sample().image())) {
        std::fprintf(stderr, "mksample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
