// journal.h --- the changes of a read-write mount, kept beside its image: the new files' bytes and the list of operations
//
// A hidden directory in the image's own directory (so that the new image is
// made on the same file system) holds a file "ops", the operations in the
// order they were made, one a line, and a file fN for the bytes of each file
// the mount made or changed.  Nothing in it is held only in memory: after the
// mount's process is killed, it is all that is needed to make the changes.
#ifndef VOLMOUNT_JOURNAL_H
#define VOLMOUNT_JOURNAL_H

#include <string>
#include <vector>

// One operation of the list.
struct journalop {
    // WRITING: file fID is opened for writing; WRITTEN: the last writer of
    // it closed it.  One that a kill cut off between the two is not whole.
    enum kind { MADE, REMOVED, RENAMED, PROTECTED, DATED, WRITING, WRITTEN };
    kind what = MADE;
    std::string name;    // the file, as the mount shows it
    std::string to;      // RENAMED: the new name, which replaces a file of that name
    long id = 0;         // MADE: the name now holds the bytes of file fID; WRITING, WRITTEN: the file
    unsigned date = 0;   // MADE, DATED: the RT-11 date word
    bool prot = false;   // MADE, PROTECTED
};

class journal {
public:
    journal() = default;
    journal(const journal&) = delete;
    journal& operator=(const journal&) = delete;
    ~journal();

    // The journal of the image at path: .NAME.volmount beside it.
    static std::string of(const std::string& image);

    // Makes the journal of image, which must not exist, for an image of size
    // bytes whose hash is hash.  False with the reason.
    bool create(const std::string& image, unsigned long long hash, long long size, std::string& why);
    // Reads the journal of image that a mount left: false with the reason
    // when there is none or it cannot be read.
    bool open(const std::string& image, std::string& why);
    // Begins the list again, for an image of size bytes whose hash is hash,
    // with the operations ops: the list is replaced whole.
    bool restart(unsigned long long hash, long long size, const std::vector<journalop>& ops, std::string& why);
    // Adds op to the list, written through before it returns.
    bool add(const journalop& op, std::string& why);
    // The path of the bytes of file fID.
    std::string data(long id) const;
    // A number for a new file's bytes.
    long newid() { return nextid++; }
    // Removes the journal and everything in it.
    bool remove(std::string& why);

    std::string dir;               // the journal's directory
    unsigned long long hash = 0;   // of the image when the mount began
    long long size = 0;            // its size then
    std::vector<journalop> ops;    // as read by open()
    std::string text;              // the mount's -o text: "-", or its charset; empty without

private:
    int fd = -1;   // "ops", open for appending
    long nextid = 1;
};

// The 64-bit hash of the whole host file fd, read from its start: false
// with the reason when it cannot be read.
bool hashfile(int fd, unsigned long long& hash, long long& size, std::string& why);

#endif
