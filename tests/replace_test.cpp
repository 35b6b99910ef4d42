// replace_test.cpp --- a volume image replaced whole or not at all, and the lock its changer holds
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/hostfiles.h"
#include "image/base/writeall.h"
#include "tests/support/scratch.h"

namespace {

// The names in dir that begin with "." (the temporaries).
std::vector<std::string> hiddenin(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& n : listdir(dir))
        if (n[0] == '.')
            v.push_back(n);
    return v;
}

// Runs f in a child process as the user nobody: its result, or false when
// the child could not become nobody (why says so).
bool asnobody(const std::function<bool()>& f)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(f() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An access ACL in the form the kernel keeps it as system.posix_acl_access:
// the owner rw-, user 1234 r--, the group r--, the mask r--, others ---.
std::string accessacl()
{
    std::string v;
    auto u32 = [&](std::uint32_t x) { v.append(reinterpret_cast<const char*>(&x), 4); };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        v.append(reinterpret_cast<const char*>(&tag), 2);
        v.append(reinterpret_cast<const char*>(&perm), 2);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, 0xffffffff);
    entry(0x02, 4, 1234);
    entry(0x04, 4, 0xffffffff);
    entry(0x10, 4, 0xffffffff);
    entry(0x20, 0, 0xffffffff);
    return v;
}

std::string xattr(const std::string& path, const char* name)
{
    char buf[256];
    ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

}   // namespace

// The new image takes the place of the file the name leads to, through a
// symbolic link, with that file's mode, owner, group, ACL and extended
// attributes; the link stays a link; the lock moves onto the new file, so
// that another taker finds it held, named by the process that holds it.
TEST(ReplaceVolume, TheNewImageTakesTheFilesPlaceAndAllItCarries)
{
    scratch s;
    const std::string dir = s.mkdir("vols");
    const std::string file = s.put("vols/real.dsk", std::string(4096, 'o'));
    ASSERT_EQ(symlink("vols/real.dsk", s.path("link.dsk").c_str()), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
    bool xattrs = setxattr(file.c_str(), "user.origin", "rl02", 4, 0) == 0;
    std::string acl = accessacl();
    bool acls = setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    dos::volumelock lock;
    std::string why;
    ASSERT_TRUE(lock.take(s.path("link.dsk"), why)) << why;
    dos::replacement r;
    ASSERT_TRUE(r.begin(s.path("link.dsk"), 8192, &lock, why)) << why;
    EXPECT_EQ(r.target, file);
    EXPECT_EQ(r.temp.substr(0, dir.size() + 1), dir + "/") << "written beside the file, not the link";
    ASSERT_TRUE(dos::writeall(r.fd, std::string(8192, 'n').data(), 8192));
    EXPECT_EQ(readfile(file), std::string(4096, 'o')) << "the old image stays until commit";
    EXPECT_EQ(readfile(r.temp), std::string(8192, 'n')) << "the new one can be read back by its path";
    ASSERT_TRUE(r.commit(why)) << why;

    EXPECT_EQ(readfile(s.path("link.dsk")), std::string(8192, 'n'));
    struct stat after, link;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    ASSERT_EQ(lstat(s.path("link.dsk").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (xattrs) {
        EXPECT_EQ(xattr(file, "user.origin"), "rl02");
    }
    if (acls) {
        EXPECT_EQ(xattr(file, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(hiddenin(dir), std::vector<std::string>());

    dos::volumelock other;
    EXPECT_FALSE(other.take(file, why)) << "the holder keeps the lock on the new file";
    EXPECT_NE(why.find("is locked by unit_tests, pid " + std::to_string(getpid())), std::string::npos) << why;
    lock.release();
    EXPECT_TRUE(other.take(file, why)) << why;
}

// What is refused is refused before a byte is written: the file and its
// directory stay as they were, and no temporary is left.
TEST(ReplaceVolume, RefusesBeforeWriting)
{
    struct refusal {
        const char* what;
        std::function<std::string(scratch&)> make;   // the image path to replace
        unsigned long long size;
        bool nobody;   // tried as the user nobody (root writes anything)
        const char* says;
    };
    const refusal cases[] = {
        {"no such file", [](scratch& s) { return s.path("d/none.dsk"); }, 512, false, "No such file"},
        {"other hard links",
         [](scratch& s) {
             std::string f = s.put("d/v.dsk", "old");
             link(f.c_str(), s.path("d/w.dsk").c_str());
             return f;
         },
         512, false, "has 1 other hard link, which would keep the old volume"},
        {"a block device",
         [](scratch& s) {
             std::string f = s.path("d/loop");
             return mknod(f.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0 ? f : std::string();
         },
         512, false, "is a block device"},
        {"a FIFO",
         [](scratch& s) {
             std::string f = s.path("d/fifo");
             mkfifo(f.c_str(), 0600);
             return f;
         },
         512, false, "is no regular file"},
        {"no room for the new image", [](scratch& s) { return s.put("d/v.dsk", "old"); }, 1ull << 62, false,
         "bytes free"},
        {"a file the user cannot write",
         [](scratch& s) {
             std::string f = s.put("d/v.dsk", "old");
             chmod(s.path("d").c_str(), 0777);
             return f;
         },
         512, true, "you may not write it"},
        {"a directory the user cannot write",
         [](scratch& s) {
             std::string f = s.put("d/v.dsk", "old");
             chmod(f.c_str(), 0666);
             return f;
         },
         512, true, "does not let you make a file in it"},
    };
    for (const refusal& c : cases) {
        scratch s;
        s.mkdir("d");
        chmod(s.dir.c_str(), 0755);
        std::string image = c.make(s);
        if (image.empty())
            continue;   // no device node can be made here
        std::vector<std::string> names = listdir(s.path("d"));
        std::string why;
        auto refused = [&] {
            dos::replacement r;
            return !r.begin(image, c.size, nullptr, why) && why.find(c.says) != std::string::npos;
        };
        if (c.nobody) {
            if (geteuid() != 0)
                EXPECT_TRUE(refused()) << c.what << ": " << why;
            else
                EXPECT_TRUE(asnobody(refused)) << c.what;
        } else {
            EXPECT_TRUE(refused()) << c.what << ": " << why;
        }
        EXPECT_EQ(listdir(s.path("d")), names) << c.what;
        if (fileexists(s.path("d/v.dsk"))) {
            EXPECT_EQ(readfile(s.path("d/v.dsk")), "old") << c.what;
        }
    }
}

// Abandoned, or given up because the file was replaced meanwhile, the new
// image goes and the file is as it is; a lock must be on the very file.
TEST(ReplaceVolume, WhatIsNotCommittedLeavesNothing)
{
    scratch s;
    const std::string dir = s.mkdir("d");
    const std::string file = s.put("d/v.dsk", "old");
    std::string why;
    {
        dos::replacement r;
        ASSERT_TRUE(r.begin(file, 512, nullptr, why)) << why;
        ASSERT_TRUE(dos::writeall(r.fd, "new", 3));
    }
    EXPECT_EQ(readfile(file), "old");
    EXPECT_EQ(hiddenin(dir), std::vector<std::string>());

    dos::replacement r;
    ASSERT_TRUE(r.begin(file, 512, nullptr, why)) << why;
    ASSERT_TRUE(dos::writeall(r.fd, "new", 3));
    s.put("d/v.tmp", "someone else's");
    ASSERT_EQ(rename(s.path("d/v.tmp").c_str(), file.c_str()), 0);
    EXPECT_FALSE(r.commit(why));
    EXPECT_NE(why.find("was replaced or removed while the new volume was written"), std::string::npos) << why;
    EXPECT_EQ(readfile(file), "someone else's");
    EXPECT_EQ(hiddenin(dir), std::vector<std::string>());

    dos::volumelock other;
    const std::string second = s.put("d/w.dsk", "w");
    ASSERT_TRUE(other.take(second, why)) << why;
    dos::replacement q;
    EXPECT_FALSE(q.begin(file, 512, &other, why));
    EXPECT_NE(why.find("is not locked by this run"), std::string::npos) << why;
}
