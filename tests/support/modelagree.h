// modelagree.h --- whether the directory model and the listing's own scan read a volume alike
//
// The listing (RTdisk: its scan, print_directory) reads a segment at a time
// and keeps no list; the directory model (rt11/dirmodel.h) reads the whole
// directory at once, for the check, the mount, the JSON listing, volmake's
// BASE and the volume inside a volume.  They must agree on every entry of
// every volume: the same entries in the same order, each with the same
// status, name, length, date, first block, segment and index; and where the
// scan ends at a fault, the model ends at the same one, said the same way.
//
// What differs on purpose:
// - The model finds faults the listing does not stop at (a date that is no
//   date, a name word past RAD50, a segment inside the areas before it,
//   entries with no end-of-segment marker, other extra bytes than segment
//   1's, files past the end of the image or areas past block 65535): the
//   listing shows the entries as the system's DIR does, and volcat --check
//   says what is wrong.  Only the faults that end the walk are compared.
// - The listing ends at a fault with "Disk problem: " and the drive's
//   letter; the model names the block and the segment.  What each says of
//   the fault itself is the same words, which are compared.
#ifndef TESTS_SUPPORT_MODELAGREE_H
#define TESTS_SUPPORT_MODELAGREE_H

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/host.h"
#include "rt11/dirmodel.h"
#include "rt11/rtdisk.h"

namespace modelagree {

// Thrown by the exit hook, so that the scan's fatal path ends the scan only.
struct ended {
    int status;
};

[[noreturn]] inline void endscan(int status)
{
    throw ended{status};
}

// One entry as the listing's scan gives it.
struct scanned {
    int segment, entryno;
    unsigned status, date;
    long leng, start;
    std::string name, ext;
};

}   // namespace modelagree

// Empty when the model and the listing's scan agree on the volume on drive
// (0 = A); else which entry differs and how, or how their ends differ.
inline std::string modeldisagrees(int drive)
{
    using namespace modelagree;
    std::vector<scanned> scan;
    std::ostringstream said;   // what the scan said on standard error
    {
        void (*hook)(int) = dos::thehost().exithook;
        dos::thehost().exithook = endscan;
        std::streambuf* err = std::cerr.rdbuf(said.rdbuf());
        RTdisk d;
        char spec[8] = "D:*.*";
        spec[0] = static_cast<char>('A' + drive);
        d.setsrc(spec);
        try {
            for (ercode e = d.RTFindFirst(); !e.is_err(); e = d.RTFindNext())
                scan.push_back(
                    {d.segment, d.entryno, d.status, d.date, d.leng, d.start_blok, d.curfile.name, d.curfile.ext});
        } catch (const ended&) {
        }
        std::cerr.rdbuf(err);
        dos::thehost().exithook = hook;
    }
    const rt11::dirmodel m = rt11::readdirectory(drive);
    const std::size_t n = std::min(scan.size(), m.entries.size());
    for (std::size_t i = 0; i < n; i++) {
        const scanned& s = scan[i];
        const rt11::modelentry& e = m.entries[i];
        std::string at = "entry " + std::to_string(i) + " (segment " + std::to_string(s.segment) + ", index " +
                         std::to_string(s.entryno) + ", " + s.name + "." + s.ext + "): ";
        if (static_cast<unsigned>(s.segment) != e.segment || static_cast<unsigned>(s.entryno) != e.index)
            return at + "the model has it in segment " + std::to_string(e.segment) + ", index " +
                   std::to_string(e.index);
        if (s.status != e.status)
            return at + "status " + std::to_string(s.status) + ", the model's " + std::to_string(e.status);
        if (s.name != e.filename() || s.ext != e.extension())
            return at + "the model names it " + e.rtname();
        if (static_cast<unsigned long>(s.leng) != e.leng)
            return at + "length " + std::to_string(s.leng) + ", the model's " + std::to_string(e.leng);
        if (s.date != e.date)
            return at + "date word " + std::to_string(s.date) + ", the model's " + std::to_string(e.date);
        if (static_cast<unsigned long>(s.start) != e.start)
            return at + "first block " + std::to_string(s.start) + ", the model's " + std::to_string(e.start);
    }
    if (scan.size() != m.entries.size())
        return "the scan gives " + std::to_string(scan.size()) + " entries, the model " +
               std::to_string(m.entries.size());
    const rt11::finding* f = m.fatal();
    const std::string ends = said.str();
    if (!f)
        return ends.empty() ? std::string() : "the scan ended at a fault the model did not meet: " + ends;
    if (ends.empty())
        return "the model ended at a fault the scan did not meet: " + f->text();
    // The words both say of the fault itself.
    const std::string& words = f->words;
    if (ends.find(words) == std::string::npos)
        return "the scan ended saying \"" + ends + "\", the model \"" + f->text() + "\"";
    return std::string();
}

#endif
