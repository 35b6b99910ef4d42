// runprog.cpp --- runs a built tool as a user would, capturing what it prints
#include "tests/support/runprog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

static std::string slurp(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, n);
    return s;
}

runresult runprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd)
{
    // Output goes to temporary files so a large listing cannot fill a pipe.
    char outname[] = "/tmp/runprog-out-XXXXXX";
    char errname[] = "/tmp/runprog-err-XXXXXX";
    int outfd = mkstemp(outname);
    int errfd = mkstemp(errname);
    unlink(outname);
    unlink(errname);

    pid_t pid = fork();
    if (pid == 0) {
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
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    runresult r;
    lseek(outfd, 0, SEEK_SET);
    lseek(errfd, 0, SEEK_SET);
    r.out = slurp(outfd);
    r.err = slurp(errfd);
    close(outfd);
    close(errfd);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

std::string maketempdir()
{
    char name[] = "/tmp/voltest-XXXXXX";
    std::string dir = mkdtemp(name);
    char real[PATH_MAX];
    return realpath(dir.c_str(), real) ? real : dir;
}

std::string dospath(std::string hostpath)
{
    for (auto& c : hostpath)
        if (c == '/')
            c = '\\';
    return hostpath;
}

void rmtree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    rmtree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), bytes.size());
}

bool fileexists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
