// makeplan.h --- what volmake is asked to write, laid out, checked for room, written and read back
#ifndef VOLMAKE_MAKEPLAN_H
#define VOLMAKE_MAKEPLAN_H

#include <string>
#include <unordered_map>
#include <vector>

#include "dos/hostfiles.h"
#include "rt11/rtdisk.h"
#include "rt11/rtmake.h"
#include "rt11/rtname.h"
#include "volmake/settings.h"

// A host file to be stored: where it came from, its RT-11 name, the bytes
// stored (converted in text mode) and its entry's date and protection.  The
// bytes of a file stored as it is are not held (streamed): they are copied
// from the file into the image as it is written, and compared with the file
// when it is read back.
struct hostinput {
    std::string path;
    rt11::rtname name;
    std::string data;
    bool streamed = false;
    unsigned long long size = 0;   // streamed: the bytes the file holds
    unsigned long long length() const { return streamed ? size : data.size(); }
    long long mtime = 0;
    unsigned date = 0;
    bool prot = false;
};

// A volume size: the image's blocks and the RT-11 volume's (fewer on an RL01/RL02 pack).
struct volsize {
    std::string name;   // rx01 ..., or empty for a number of blocks
    unsigned long pack = 0;
    unsigned long blocks = 0;
};

// What a permanent file of the new volume must read back as.
struct expected {
    std::string name;   // NAME.EXT as the reader decodes it, blanks dropped
    unsigned long start = 0;
    std::string bytes;            // whole blocks: a file of BASE, only those within the image
    unsigned long readable = 0;   // blocks of it that lie within the image
    unsigned long blocks = 0;     // blocks its entry gives it
    bool added = false;           // a host file, written by this run
    long input = -1;              // the streamed input whose bytes it holds, bytes then empty
};

// A change to an entry of BASE, found by its first block and its name as the
// reader decodes it: removed, or renamed, protected and dated where it lies.
struct entryedit {
    unsigned long start = 0;
    std::string name;   // NAME.EXT, blanks dropped
    bool remove = false;
    rt11::rtname newname;   // words all 0: the name is kept
    bool prot = false;
    unsigned date = 0;
};

class makeplan {
public:
    // Takes the settings and the operands (IMAGE, then the FILEs); false with
    // the reason (and usage set when the usage should follow).
    bool configure(const makesettings& settings, const std::vector<std::string>& operands, std::string& why);
    // Writes the volume and reads it back; false with the reason, the new
    // image removed.
    bool run(std::string& why);
    // The new volume made from BASE (read from basedrive when it is bound),
    // the edits and the inputs, in BASE's form (see form()); within names the
    // volume in it ("@1"); false with the reason.  The read-write mount
    // commits its changes through it.
    bool make(std::string& bytes, std::string& within, std::string& why);
    // BASE taken as make takes it, with no change and nothing written: false
    // with the reason make would give (a BASE cut short inside a file), so
    // that the read-write mount refuses changes no commit could make.
    bool takesbase(std::string& why);
    // Reads the image at path back through the volume reader: every entry as
    // laid out, every permanent file's blocks as expected.
    bool verify(const std::string& path, std::string& why) const;
    // With -t: in's bytes, when they are text, as -t stores them (from UTF-8
    // to --charset, CR LF line ends); false with the reason.
    bool totext(hostinput& in, std::string& why) const;

    bool usage = false;
    makesettings opts;   // as the options say
    std::string image;
    std::vector<std::string> files;
    // What the options give, checked: the size, the segments, the extra
    // bytes and the home block's texts.
    volsize size;
    unsigned segments = 0;
    unsigned extra = 0;
    std::string volid = "RT11A";
    std::string owner;

    std::vector<entryedit> edits;   // applied to BASE after --delete, before the inputs are entered
    int basedrive = -1;             // a drive BASE is bound to, read there instead of opened again
    bool quiet = false;             // no line for each file entered

    std::vector<hostinput> inputs;
    std::unordered_map<std::string, std::size_t> named;   // the inputs by the name they take
    std::string volumebytes;                              // the logical image being built
    rt11::rtdirectory directory;
    std::vector<expected> expect;
    long long basetime = 0;   // BASE's modification time

private:
    bool gather(std::string& why);
    bool takefile(const std::string& path, std::string& why);
    bool streaming() const;
    bool bytesof(const expected& x, std::string& bytes, std::string& why) const;
    bool writestreamed(dos::newfile& out, std::string& why) const;
    bool sameblocks(RTdisk& r, const expected& x, std::string& why) const;
    bool fresh(std::string& why);
    bool build(const volsize& s, unsigned segs, std::string& why, bool& full);
    unsigned segmentsneeded();
    unsigned long needed() const;   // blocks the inputs take
    bool roomfor(const volsize& s, unsigned segs) const;
    // keep: BASE's bytes are held, to make the new volume of; without, each
    // block is only read (as make must read it) and the directory's held.
    bool frombase(std::string& why, bool keep = true);
    bool place(bool tell, std::string& why, bool& full);
    std::string form(std::string& why, std::string& within) const;
    bool applyedits(std::string& why);
    bool replacebase(std::string& why);
    bool readback(const std::string& path, std::string& why) const;
    unsigned emptydate() const;
    long long newest() const;
};

// Sizes by name; false when name is neither one nor a number of blocks.
bool parsesize(const std::string& name, volsize& s);

#endif
