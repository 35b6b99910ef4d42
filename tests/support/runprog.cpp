// runprog.cpp --- runs a built tool as a user would, capturing what it prints
#include "tests/support/runprog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// What was written to fd, cut to the part kept.
std::string slurp(int fd)
{
    std::string s;
    char buf[65536];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while (s.size() < RUN_OUTPUT_KEPT && (n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    struct stat st;
    if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) > RUN_OUTPUT_KEPT) {
        s.resize(RUN_OUTPUT_KEPT);
        s += "\n[runprog: " + std::to_string(st.st_size - RUN_OUTPUT_KEPT) + " more bytes left out]\n";
    }
    close(fd);
    return s;
}

long filesize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Today's date is what each test sets: a SOURCE_DATE_EPOCH in the suite's own
// environment (a packager's, or a stray one) would change the listings and
// the manual pages the tests read, so the test process drops it at start.
const int no_epoch = unsetenv("SOURCE_DATE_EPOCH");

int tempfile()
{
    char name[] = "/tmp/runprog-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    return fd;
}

[[noreturn]] void child(const std::string& prog, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& cwd, int outfd, int errfd)
{
    dup2(outfd, 1);
    dup2(errfd, 2);
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    std::vector<std::string> names;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "VOL_", 4) == 0)
            names.push_back(std::string(*e, strchr(*e, '=') - *e));
    for (auto& n : names)
        unsetenv(n.c_str());
    for (auto& kv : env) {
        if (kv.second.empty())
            unsetenv(kv.first.c_str());
        else
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
}

// Waits for pid until the deadline; false when it is still running then or
// has written more than the limit to outfd or errfd.
bool waitfor(pid_t pid, int& wstatus, int deadline, int outfd, int errfd)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(deadline);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (filesize(outfd) > RUN_OUTPUT_LIMIT || filesize(errfd) > RUN_OUTPUT_LIMIT)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

}   // namespace

started startprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd)
{
    // Output goes to temporary files so a large listing cannot fill a pipe.
    started st;
    st.prog = prog;
    st.outfd = tempfile();
    st.errfd = tempfile();
    st.pid = fork();
    if (st.pid == 0)
        child(prog, args, env, cwd, st.outfd, st.errfd);
    if (st.pid < 0)
        st.why = std::strerror(errno);
    st.begun = std::chrono::steady_clock::now();
    return st;
}

runresult finish(started& st, int deadline)
{
    runresult r;
    if (st.pid < 0) {
        close(st.outfd);
        close(st.errfd);
        r.err = "runprog: cannot start " + st.prog + ": " + st.why + "\n";
        return r;
    }
    int wstatus = 0;
    int outfd = st.outfd, errfd = st.errfd;
    if (!waitfor(st.pid, wstatus, deadline, outfd, errfd)) {
        kill(st.pid, SIGKILL);
        waitpid(st.pid, &wstatus, 0);
        r.killed = true;
    }
    long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - st.begun).count();
    bool flooded = filesize(outfd) > RUN_OUTPUT_LIMIT || filesize(errfd) > RUN_OUTPUT_LIMIT;
    r.out = slurp(outfd);
    r.err = slurp(errfd);
    st.pid = -1;
    if (r.killed)
        r.err += "runprog: " + st.prog +
                 (flooded ? " wrote more than " + std::to_string(RUN_OUTPUT_LIMIT >> 20) + " MiB"
                          : " was still running") +
                 " after " + std::to_string(seconds) + " seconds and was killed\n";
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

runresult runprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd, int deadline)
{
    started st = startprog(prog, args, env, cwd);
    return finish(st, deadline);
}

std::string onpath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}
