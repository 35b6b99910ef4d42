// rwtree.h --- a volume mounted read-write: its files as changed, each change journaled beside the image, and the commit
//
// The volume itself is never written while mounted.  A file made or changed
// through the mount has its bytes in the journal (journal.h); every other
// change is a line of the journal's list.  The commit hands BASE and the
// changes to volmake's writer, which makes the new image whole, reads it back
// and compares it with what the mount showed; only then is the image
// replaced, and only when it is exactly what it was when mounted.
#ifndef VOLMOUNT_RWTREE_H
#define VOLMOUNT_RWTREE_H

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "dos/hostfiles.h"
#include "rt11/rtmake.h"
#include "volmount/journal.h"
#include "volmount/mounttree.h"

class makeplan;

// One file as the read-write mount shows it.
struct rwnode {
    rwnode() = default;
    rwnode(const rwnode&) = delete;
    rwnode& operator=(const rwnode&) = delete;
    ~rwnode();

    std::string name;      // as shown: upper case, as RT-11 holds names
    long base = -1;        // the file of the volume (tree.files) whose bytes it has; -1: its own bytes
    long id = 0;           // with its own bytes: the journal's file of them
    long long size = 0;    // bytes shown: what was written
    long long lines = 0;   // with -o text: the line ends written, each a CR more when stored
    unsigned date = 0;     // RT-11 date word
    bool prot = false;     // protected: not removed, nor replaced by a rename
    unsigned long ino = 0;
    int writers = 0;        // opened for writing and not yet closed
    bool flushed = false;   // closed (flushed) since its last write: its writers may all be done
    bool cut = false;       // replayed: the journal has it opened for writing and never closed, so not whole
    long was = -1;          // with its own bytes: the file of the volume it took the place of, if any
    int fd = -1;            // the journal's file of its bytes, once opened
};

// What a commit did, or kept and why.
struct commitreport {
    int status = 0;                   // the exit status it gives
    std::vector<std::string> done;    // one line for each thing done
    std::vector<std::string> lines;   // one line for each thing not done or kept, and why
    bool replaced = false;            // the image is the new one
};

class rwtree {
public:
    explicit rwtree(mounttree& t) : tree(t) {}
    rwtree(const rwtree&) = delete;
    rwtree& operator=(const rwtree&) = delete;

    // The files of the scanned volume, unchanged, and its directory loaded as
    // the writer loads it: false with the reason when the writer cannot
    // change it.
    bool start(std::string& why);
    // Makes again the changes the journal lists (after start): false with the
    // reason when a line names what is not there.
    bool replay(std::string& why);

    // The file of that name in any case; null when none.
    std::shared_ptr<rwnode> find(const std::string& name) const;
    // The operations; each returns 0 or -errno, and journals what it did.
    int create(const std::string& name, std::shared_ptr<rwnode>& made);
    int openwrite(const std::shared_ptr<rwnode>& n, bool truncate);
    // A handle of n for writing opened and closed: the first opened and the
    // last closed are journaled, so that a file the mount's end cut off in
    // the middle of its writing is known for one that is not whole.
    void writeropened(rwnode& n);
    void writerflushed(rwnode& n);   // a close (FLUSH) of a handle open for writing
    void writerclosed(rwnode& n);
    long read(rwnode& n, long long off, unsigned long size, char* buf);
    long write(rwnode& n, const char* buf, unsigned long size, long long off);
    int truncate(rwnode& n, long long size);
    int unlink(const std::string& name);
    int rename(const std::string& from, const std::string& to, bool noreplace);
    int protect(const std::string& name, bool prot);
    int setdate(const std::string& name, unsigned date);
    // Blocks left empty with every file placed as the commit places them.
    unsigned long freeblocks();

    // Makes the new image from the volume and the changes, checks it and puts
    // it in place of the image; the journal is removed when it is, kept when
    // not.  abandon, when set during the commit, stops it with the image
    // unchanged.  going: the mount goes on after it (-o commit=sync), and the
    // journal and the files not committed stay for it.
    commitreport commit(volatile std::sig_atomic_t* abandon, bool going = false);
    // After a commit that replaced the image and the new one is scanned
    // (tree), with its lease and hash: the files are the new volume's, with
    // those not committed after them, and the journal lists only those.
    bool restart(long long size, std::string& why);

    mounttree& tree;
    journal log;
    std::string image;             // the image as bound, from the root: its file, and what follows an "@"
    std::string file;              // the host file that holds it, which the commit replaces
    std::string shown;             // the image as messages name it
    int imagefd = -1;              // the image's host file, which the lease is on
    dos::volumelock lock;          // on the image, for the mount's life
    unsigned long long hash = 0;   // the image's when mounted
    std::vector<std::shared_ptr<rwnode>> nodes;   // in the order listed: the volume's, then new ones as made

private:
    int apply(const journalop& op, bool live);
    bool loaddir(std::string& why);
    void planfor(makeplan& plan) const;   // the writer's plan for BASE, the mount's image
    bool fits(const rwnode* grown, unsigned long blocks);
    unsigned long storedblocks(const rwnode& n, long long size) const;
    int opendata(rwnode& n);

    rt11::rtdirectory basedir;          // the volume's directory as the writer loads it
    rt11::rtdirectory placed;           // with every file of the mount placed, as last found to fit
    bool stale = true;                  // placed is not the mount's
    const rwnode* lastnode = nullptr;   // the file placed last, and where
    rt11::rtplace lastplace;
    unsigned long lastblocks = 0;
    unsigned long nextino = 2;
};

// A name the mount would show for a later file of a name (NAME~2.EXT): one
// such may be read and removed, never made.
bool duplicatename(const std::string& name);

// The RT-11 date word of the local day of time t; 0 outside the years an
// RT-11 date holds.
unsigned rtdateof(long long t);

#endif
