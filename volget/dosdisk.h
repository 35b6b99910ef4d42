// dosdisk.h --- the DOS side of the copy tool: the destination and the copy engine
#ifndef VOLGET_DOSDISK_H
#define VOLGET_DOSDISK_H

#include <map>
#include <string>
#include <utility>

#include "image/base/growbuf.h"
#include "rt11/ercode.h"
#include "rt11/rescue.h"
#include "rt11/rtdisk.h"
#include "rt11/text.h"
#include "volget/dosfile.h"
#include "volget/settings.h"

class DOSdisk : public diskette {
public:
    // Room for the drive, ":", the directory, a name and an extension.
    enum { PATHSIZE = dos::MAXDRIVE + DOSfile::DIRSIZE + dos::MAXFILE + dos::MAXEXT };
    // Blocks from which a file is copied inside the host's kernel where it can
    // be: a smaller one comes as cheaply out of the read window.
    enum { KERNELCOPY = 64 };
    // Blocks read at once (a megabyte).
    enum { MANY = 2048 };

    // Every file, under its own name, into the current directory of the
    // current drive, as the settings say.
    DOSdisk();
    explicit DOSdisk(const getsettings& settings);
    void print_directory() override;
    void print_directory(char* fspec);
    // Resolves the destination anew from fspec (upper-cased in place).
    void setdest(char* fspec) override;

    // Copies every permanent file of src whose name matches its pattern (with
    // deleted, the deleted and tentative ones too); code 0.  Where each file
    // keeps its own name, one whose host name an earlier file of the volume
    // took is numbered as volmount shows it, saying so on standard error.
    ercode copy(RTdisk src);
    // Copies the file at the current entry of src to one DOS file, or to the
    // stream; the nth file to take its name is named as rt11::nthname says.
    void copy1RTtodos(RTdisk src, unsigned nth = 1);
    int destination(const RTdisk& src, unsigned nth = 1);
    // Writes every area of src that holds no permanent file and whose entry
    // matches its pattern into the destination directory, one file each,
    // named by the area's start block and length; code 0.
    ercode copyunused(RTdisk src);
    // The file of the open src, block by block and byte for byte; as text.
    // False when it could not be read whole and the run goes on without it.
    bool copyblocks(RTdisk& src, int handle);
    bool copytext(RTdisk& src, int handle);
    // Reads the whole file of the open src into bytes, as copyblocks reads it.
    bool readwhole(RTdisk& src, int handle, dos::growbuf& bytes);
    // Blocks of a file that could not be read, written as zeros: the first
    // of the run of them at hand, how many, and why the first failed.
    struct damage {
        long first = 0;
        long count = 0;
        std::string why;
    };
    // Reads the next block of src into a_buff: false when it cannot be read;
    // salvaging, zeros then, the block noted in bad.
    bool readblock(RTdisk& src, char*& a_buff, damage& bad);
    // Reads up to n blocks of src into room: all at once, or one (as
    // readblock reads it) from where a read of many failed until the blocks
    // that read was for are passed (single).  The blocks read; 0 when the
    // next one cannot be read.
    long readsome(RTdisk& src, char* room, long n, damage& bad, long& single);
    // Names the blocks of the file that were written as zeros, if any.
    void salvagedone(const RTdisk& src, const damage& bad);
    // Reports a read of src that failed for why, the DOS file handle being
    // written: the program ends, or the file is dropped when going on.
    void readfailed(const RTdisk& src, int handle, const std::string& why);
    // At the end of a run: names on standard error how many files were
    // dropped or salvaged, and gives the exit status, 1 when any was.
    int finish() const;
    // Closes the stream, once every file has gone to it.
    void endstream();
    // True when this run wrote the host file of this status.
    bool haswritten(const dos::stat_t& st) const;
    // The DOS path of the RT-11 file rt under the destination, into curdest;
    // into hostdest too, when given, with the directory in the case typed.
    // The nth file to take that path gets the name rt11::nthname gives (of
    // its host name, where each file keeps its own, as volmount shows it).
    void compose(const RTfile& rt, char* curdest, char* hostdest = nullptr, unsigned nth = 1) const;
    // Creates the DOS file hostdest (composed as curdest) for the RT-11 file
    // rt: its handle, or -1 with the reason in why.  A file this run has
    // already written is never created again.
    int create(const RTfile& rt, const char* curdest, const char* hostdest, std::string& why);

    // True when each file keeps its own name (a destination "*.*", not a
    // stream): files whose host names meet are then numbered.
    bool ownnames() const;
    // The number of the permanent file at the current entry of src among
    // those, in directory order, that take its host name (rt11::hostname),
    // as volmount numbers them: 1 for the first.
    unsigned numbered(const RTdisk& src);

    DOSfile destfile;
    // The host files this run has written (by host path), and for each the
    // RT-11 file that went there.
    std::map<std::string, std::string> written;
    // Where each file keeps its own name: the host names the permanent files
    // so far took, and for each the RT-11 file that took it first.
    rt11::namecount taken;
    std::map<std::string, std::string> firsttaker;

    // How the run copies, as its options say.
    getsettings opts;
    bool goingon() const { return opts.keepgoing || opts.salvage; }   // -k, or --salvage, which implies it
    rt11::charset* charset = nullptr;                                 // --charset, opened: the text converted to UTF-8
    int stream = -1;          // the handle all files go to (-c, "-", a device); -1: files
    std::string streamname;   // it, as the console lines name it
    std::string curdest;      // the DOS path of the file being written, as its console line names it
    long matched = 0;         // the files that matched
    long notcopied = 0;       // files dropped so far
    long damaged = 0;         // files written with blocks of zeros so far
};

#endif
