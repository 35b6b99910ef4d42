// journal.cpp --- the changes of a read-write mount, kept beside its image: the new files' bytes and the list of operations
#include "volmount/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "image/base/writeall.h"

namespace {

// Keeps a mount's changes as a text list, one operation a line, in a directory beside the image,
// and hashes the image so that a list can be matched to it. A list starts with the magic line, a
// hash and size line and, when text is set, a text line; the operations follow. create or open
// comes first, since they set dir and the descriptor that add appends to, and restart swaps in a
// new list. line and parse are each other's inverse, so a new kind of operation needs a branch in
// both.
const char MAGIC[] = "volmount journal 1";

// Reads errno, so it has to run before another call can change it.
std::string reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A name as one word of a line: bytes that would end the word or the line,
// and "%", as %XX.
std::string word(const std::string& name)
{
    // The list is split at blanks when read back, so a name must hold none: "A B%" becomes
    // "A%20B%25". The loop takes unsigned bytes, so those from 0x80 up are not below the blank and
    // pass unchanged.
    std::string w;
    char hex[4];
    for (unsigned char c : name) {
        if (c <= ' ' || c == '%' || c == 0x7f) {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            w += hex;
        } else
            w += static_cast<char>(c);
    }
    return w;
}

// Undoes word. A "%" with fewer than two characters after it is taken as it stands.
std::string unword(const std::string& w)
{
    std::string name;
    for (std::size_t i = 0; i < w.size(); i++) {
        if (w[i] == '%' && i + 2 < w.size()) {
            name += static_cast<char>(std::stoi(w.substr(i + 1, 2), nullptr, 16));
            // Steps over the two digits; the loop's own step takes the "%".
            i += 2;
        } else
            name += w[i];
    }
    return name;
}

// The line comes without its newline, which the callers add. Fields go in the order parse reads
// them, names last: file 3, date 100, protected, named A.TXT gives "made 3 100 1 A.TXT".
std::string line(const journalop& op)
{
    switch (op.what) {
    case journalop::MADE:
        return "made " + std::to_string(op.id) + " " + std::to_string(op.date) + " " + (op.prot ? "1 " : "0 ") +
               word(op.name);
    case journalop::REMOVED: return "removed " + word(op.name);
    case journalop::RENAMED: return "renamed " + word(op.name) + " " + word(op.to);
    case journalop::PROTECTED: return std::string("protected ") + (op.prot ? "1 " : "0 ") + word(op.name);
    case journalop::DATED: return "dated " + std::to_string(op.date) + " " + word(op.name);
    case journalop::WRITING: return "writing " + std::to_string(op.id);
    case journalop::WRITTEN: return "written " + std::to_string(op.id);
    }
    return "";
}

// False for an unknown kind or a missing or non-numeric field; op may then be partly filled.
// Fields that the kind does not carry keep the values they had.
bool parse(const std::string& text, journalop& op)
{
    std::istringstream in(text);
    std::string kind, a, b;
    in >> kind;
    if (kind == "made") {
        int prot = 0;
        if (!(in >> op.id >> op.date >> prot >> a))
            return false;
        op.what = journalop::MADE;
        op.prot = prot != 0;
    } else if (kind == "removed") {
        if (!(in >> a))
            return false;
        op.what = journalop::REMOVED;
    } else if (kind == "renamed") {
        if (!(in >> a >> b))
            return false;
        op.what = journalop::RENAMED;
        op.to = unword(b);
    } else if (kind == "protected") {
        int prot = 0;
        if (!(in >> prot >> a))
            return false;
        op.what = journalop::PROTECTED;
        op.prot = prot != 0;
    } else if (kind == "dated") {
        if (!(in >> op.date >> a))
            return false;
        op.what = journalop::DATED;
    } else if (kind == "writing" || kind == "written") {
        if (!(in >> op.id))
            return false;
        op.what = kind == "writing" ? journalop::WRITING : journalop::WRITTEN;
        // These two kinds carry a number and no name, so they leave before the name is decoded
        // below.
        return true;
    } else
        return false;
    op.name = unword(a);
    return true;
}

}   // namespace

// Only the descriptor is closed. The directory stays on disk, where a later open finds it; remove
// is what deletes it.
journal::~journal()
{
    if (fd >= 0)
        ::close(fd);
}

// "/a/b.dsk" gives "/a/.b.dsk.volmount", and "b.dsk" without a directory gives ".b.dsk.volmount".
std::string journal::of(const std::string& image)
{
    std::size_t slash = image.rfind('/');
    std::string dir = slash == std::string::npos ? "" : image.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? image : image.substr(slash + 1);
    return dir + "." + base + ".volmount";
}

std::string journal::data(long id) const
{
    return dir + "/f" + std::to_string(id);
}

// text must be set before the call, as it goes into the head of the list.
bool journal::create(const std::string& image, unsigned long long h, long long n, std::string& why)
{
    dir = of(image);
    // mkdir fails when the directory exists, so making it is also the test that no journal is
    // there yet.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        why = errno == EEXIST ? dir + ": exists" : reason(dir);
        return false;
    }
    hash = h;
    size = n;
    fd = ::open((dir + "/ops").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    char head[64];
    std::snprintf(head, sizeof head, "hash %016llx %lld\n", h, n);
    const std::string start = std::string(MAGIC) + "\n" + head + (text.empty() ? "" : "text " + text + "\n");
    if (fd < 0 || !dos::writeall(fd, start.data(), start.size()) || ::fsync(fd) != 0) {
        // The reason is taken before remove, whose calls change errno, and remove gets a string of
        // its own so that it cannot overwrite this one.
        why = reason(dir + "/ops");
        std::string ignored;
        remove(ignored);
        return false;
    }
    // The directory holds the list from now on.
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is ignored: the list itself is already written and synced.
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

bool journal::open(const std::string& image, std::string& why)
{
    dir = of(image);
    std::string path = dir + "/ops";
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = reason(path);
        return false;
    }
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(in);
    std::istringstream lines(all);
    std::string l;
    std::getline(lines, l);
    if (l != MAGIC) {
        why = path + ": is no list of a mount's changes";
        return false;
    }
    std::getline(lines, l);
    if (std::sscanf(l.c_str(), "hash %llx %lld", &hash, &size) != 2) {
        why = path + ": its second line holds no hash of the image";
        return false;
    }
    ops.clear();
    unsigned number = 2;
    text.clear();
    std::streampos after = lines.tellg();
    if (std::getline(lines, l) && l.compare(0, 5, "text ") == 0) {
        text = l.substr(5);
        number++;
    } else {
        // The line read was an operation, or there was none. The stream goes back to before it;
        // clear comes first because seekg fails on a stream whose read has failed.
        lines.clear();
        lines.seekg(after);
    }
    while (std::getline(lines, l)) {
        number++;
        // A line cut short by the end of the process is the last: what it
        // said was not done.
        if (lines.eof() && all.back() != '\n')
            break;
        journalop op;
        if (!parse(l, op)) {
            why = path + ": line " + std::to_string(number) + " cannot be read";
            return false;
        }
        // Numbers already used are passed over, so that a new file does not overwrite the bytes of
        // an earlier one: after files 1 and 4, the next is 5.
        if (op.what == journalop::MADE && op.id >= nextid)
            nextid = op.id + 1;
        ops.push_back(op);
    }
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    return true;
}

// The new list is written and synced under another name, then renamed over the old one, so that a
// process killed on the way leaves one list or the other whole. The member ops is not changed.
bool journal::restart(unsigned long long h, long long n, const std::vector<journalop>& list, std::string& why)
{
    const std::string path = dir + "/ops", fresh = dir + "/ops.new";
    char head[64];
    std::snprintf(head, sizeof head, "hash %016llx %lld\n", h, n);
    std::string all = std::string(MAGIC) + "\n" + head + (text.empty() ? "" : "text " + text + "\n");
    for (const journalop& op : list)
        all += line(op) + "\n";
    int f = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f < 0 || !dos::writeall(f, all.data(), all.size()) || ::fsync(f) != 0 || ::close(f) != 0 ||
        ::rename(fresh.c_str(), path.c_str()) != 0) {
        why = reason(fresh);
        return false;
    }
    // The old descriptor still refers to the replaced file; lines added through it would be lost
    // with that file.
    if (fd >= 0)
        ::close(fd);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    hash = h;
    size = n;
    return true;
}

// The line and its newline go out together, and open takes a last line without a newline as cut
// short. The member ops does not get the operation.
bool journal::add(const journalop& op, std::string& why)
{
    const std::string l = line(op) + "\n";
    if (!dos::writeall(fd, l.data(), l.size())) {
        why = reason(dir + "/ops");
        return false;
    }
    return true;
}

bool journal::remove(std::string& why)
{
    if (fd >= 0)
        ::close(fd);
    // Keeps the destructor from closing the same number again.
    fd = -1;
    DIR* d = ::opendir(dir.c_str());
    if (d) {
        while (struct dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ::unlink((dir + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    // A directory already gone counts as removed. A file that could not be unlinked shows up here,
    // as rmdir refuses a directory that is not empty.
    if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) {
        why = reason(dir);
        return false;
    }
    return true;
}

bool hashfile(int fd, unsigned long long& hash, long long& size, std::string& why)
{
    // FNV-1a over 8-byte words in four lanes (word i into lane i % 4, so
    // that the multiplications overlap), the lanes and the length folded
    // last.  It tells an image that changed, not one made to collide.
    const unsigned long long prime = 1099511628211ull;
    unsigned long long h[4] = {14695981039346656037ull, 1469598103934665603ull, 146959810393466560ull,
                               14695981039346656ull};
    std::string buf(1 << 20, '\0');
    long long at = 0;
    std::size_t lane = 0;
    for (;;) {
        // pread takes its own offset, so the descriptor's file position is neither used nor moved.
        ssize_t n = ::pread(fd, &buf[0], buf.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("reading the image to hash it: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        const std::size_t got = static_cast<std::size_t>(n);
        std::size_t i = 0;
        // Whole rounds of four words start only at lane 0, which keeps word i in lane i % 4. Of 45
        // bytes read at once, 32 go through this loop, the next 8 into lane 0, and the last 5 one
        // by one into lane 1.
        if (lane == 0)
            for (; i + 32 <= got; i += 32) {
                unsigned long long w[4];
                std::memcpy(w, buf.data() + i, 32);
                h[0] = (h[0] ^ w[0]) * prime;
                h[1] = (h[1] ^ w[1]) * prime;
                h[2] = (h[2] ^ w[2]) * prime;
                h[3] = (h[3] ^ w[3]) * prime;
            }
        for (; i + 8 <= got; i += 8, lane = (lane + 1) % 4) {
            unsigned long long w;
            std::memcpy(&w, buf.data() + i, 8);
            h[lane] = (h[lane] ^ w) * prime;
        }
        for (; i < got; i++)
            h[lane] = (h[lane] ^ static_cast<unsigned char>(buf[i])) * prime;
        at += n;
    }
    // Starting from the length makes it part of the result. hash and size are set only on success.
    unsigned long long all = static_cast<unsigned long long>(at);
    for (unsigned long long x : h)
        all = (all ^ x) * prime;
    hash = all;
    size = at;
    return true;
}
