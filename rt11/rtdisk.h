// rtdisk.h --- the RT-11 volume reader: home block, directory scan, file reading
#ifndef RT11_RTDISK_H
#define RT11_RTDISK_H

#include <string>

#include "rt11/ercode.h"
#include "rt11/rescue.h"
#include "rt11/rtfile.h"
#include "rt11/rtformat.h"

namespace dos {
class imagedev;
}
namespace rt11 {
struct finding;
struct modelentry;
}   // namespace rt11

// A disk as the tools see it: something with a directory and a destination.
class diskette {
public:
    virtual ~diskette() {}
    virtual void print_directory() = 0;
    virtual void setdest(char* fspec) = 0;
};

class RTdisk : public diskette {
public:
    RTfile srcfile;    // source specification; its drive is the one read
    RTfile destfile;   // a destination specification
    char volid[13];    // home block texts: at most 12 characters and a NUL
    char volown[13];
    char volsysid[13];

    void RTGetHomeBlock();
    void extract_RTinfo();

    rt11::dirblok dblok;   // the directory segment being scanned
    int segment;           // its number from 1; 0 once the scan left the last one
    int entryno;           // current entry in dblok; -1 between segments and at the end
    RTfile curfile;        // decoded name of the current entry
    unsigned status;       // status word of the current entry, as stored
    unsigned date;         // date word of the current entry, as stored
    long leng;             // length in blocks of the current entry
    long start_blok;       // first block of the current entry's area
    int open_stat;         // 1 while a file is open
    int eof_stat;          // always 0
    long cur_blok;         // next block of the open file; 0 when closed
    char* blok_buffer;     // the 512-byte file buffer; null when closed
    long filecnt;          // listing tallies
    long bloks_used;
    long bloks_free;

    // Scan bookkeeping: what the first segment's header says of the whole
    // directory, and which segments this scan has read.
    unsigned dir_tota;
    unsigned long seen_segments;
    // The listing shows a deleted or tentative entry by its name (volcat -a).
    bool show_all;

    RTdisk();
    void print_directory() override;
    void setsrc(char* fspec);
    void setdest(char* fspec) override;
    char getdestdrive() const;
    ercode RTFindFirst();
    ercode RTFindNext();
    ercode RTopen(int filmode);
    // Opens the current entry's area for reading whatever its status: the
    // blocks of a deleted or tentative file, or free space, as they lie.
    ercode RTopenarea();
    // What the current entry is: a file, a deleted or tentative one, or free space.
    rt11::areakind kind() const { return rt11::kindof(dblok.entry(static_cast<unsigned>(entryno))); }
    // Reads the home block and the first directory segment, ending the
    // program as a scan would when they cannot be read or hold no directory.
    void RTGetDirectory();
    // Makes the model's entry e the current one, as a scan decodes an entry
    // (curfile, status, date, leng, start_blok), for the callers that walk
    // the directory model (rt11/dirmodel.h) rather than scan.
    void take(const rt11::modelentry& e);
    // Ends the program at the fault f that ended the model's walk, saying
    // it as the scan says it when it meets it.
    [[noreturn]] void stopat(const rt11::finding& f);
    void RTclose();
    ercode RTreads(char** bufptr);
    // Reads up to n blocks of the open file, as many as are left, into buf
    // (room for n blocks) at once, and moves on past them.  Returns the
    // blocks read: 0 at the end, and when they do not all read (then
    // nothing is moved on past, and RTreads finds the block that fails).
    long RTreadmany(char* buf, long n);
    // Copies what is left of the open file to the DOS file handle where the
    // host can without the block buffer (dos::abscopy), and moves on past it;
    // RTreads reads what it left.  Returns the blocks it copied.
    long RTcopyto(int handle);
    int RTeof() const;

    int srcdriv() const { return srcfile.drive[0] - 'A'; }

private:
    void readsegment(int n);
    void firstsegment();
    void followlink(int n);
    bool decide();
    std::string nodirectory(const std::string& why);
    std::string damaged(unsigned from, const std::string& link);
    [[noreturn]] void diskproblem(const std::string& what);
    [[noreturn]] void diskproblem();
};

namespace rt11 {

// True when block 6 of the image holds a first directory segment that can be
// RT-11's: how the host layer tells which layout an image of an ambiguous size
// has.  Every RTdisk hands it to the host layer.
bool holdsdirectory(dos::imagedev& image);

// Finds the permanent file name (NAME.EXT, without regard to case) in the
// directory of the volume on image: its first block and its length.  False
// with the reason in why when there is none, or no directory to read.  Every
// RTdisk hands it to the host layer, which reads a volume stored as a file of
// a volume through it (image/form/volfile.h).
bool findfile(dos::imagedev& image, const std::string& name, unsigned long& start, unsigned long& blocks,
              std::string& why);

}   // namespace rt11

#endif
