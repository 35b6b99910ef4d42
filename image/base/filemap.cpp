// filemap.cpp --- a window of a host file mapped for reading, a page that cannot be read caught, not fatal
#include "image/base/filemap.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace dos {

namespace {

// The window the handler guards, and what it saw.  Set only while the
// handler is installed by the one filemap that holds it.
unsigned char* volatile window = nullptr;
volatile std::size_t windowlen = 0;
volatile std::sig_atomic_t hit = 0;
std::size_t pagesize = 4096;
struct sigaction before;    // SIGBUS's disposition before the handler
bool installed = false;

void onbus(int sig, siginfo_t* info, void*)
{
    unsigned char* at = static_cast<unsigned char*>(info->si_addr);
    unsigned char* w = window;
    if (info->si_code > 0 && w && at >= w && at < w + windowlen) {
        // A page of zeros in place of the one that cannot be read; the load
        // that faulted runs again and reads it.
        void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(pagesize - 1));
        if (::mmap(page, pagesize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            hit = 1;
            return;
        }
    }
    // Not the window's: the disposition from before takes this SIGBUS, the
    // fault's by the load that runs again, a sent one sent again.
    ::sigaction(SIGBUS, &before, nullptr);
    installed = false;
    if (info->si_code <= 0)
        ::raise(sig);
}

}  // namespace

filemap::filemap(int fd_) : fd(fd_)
{
    struct ::stat st;
    if (installed || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    long page = ::sysconf(_SC_PAGESIZE);
    pagesize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    struct sigaction sa = {};
    sa.sa_sigaction = onbus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    hit = 0;
    window = nullptr;
    windowlen = 0;
    if (::sigaction(SIGBUS, &sa, &before) != 0)
        return;
    installed = true;
    holder = true;
}

filemap::~filemap()
{
    unmap();
    if (holder && installed) {
        ::sigaction(SIGBUS, &before, nullptr);
        installed = false;
    }
}

void filemap::unmap()
{
    if (!base)
        return;
    window = nullptr;
    windowlen = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::munmap(base, length);
    base = nullptr;
    length = 0;
}

const unsigned char* filemap::map(unsigned long long off, std::size_t len)
{
    unmap();
    if (!holder || !installed || len == 0)
        return nullptr;
    unsigned long long from = off - off % pagesize;
    std::size_t n = len + static_cast<std::size_t>(off - from);
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(from));
    if (p == MAP_FAILED)
        return nullptr;
    base = static_cast<unsigned char*>(p);
    length = n;
    used = true;
    windowlen = n;
    window = base;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return base + (off - from);
}

bool filemap::intact(unsigned long long size) const
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!used)
        return true;
    struct ::stat st;
    return hit == 0 && ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) >= size;
}

}  // namespace dos
