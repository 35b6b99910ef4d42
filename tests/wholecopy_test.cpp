// wholecopy_test.cpp --- a copy is whole or absent: damaged files, signals, runs side by side
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/fill.h"
#include "tests/support/imdwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::blocks;

// A temporary copy is hidden: "." + name + ".volget-" + six letters or digits.
bool hiddentemporary(const std::string& name)
{
    const std::string mark = ".volget-";
    std::size_t at = name.size() >= mark.size() + 6 ? name.size() - 6 - mark.size() : 0;
    if (name.size() < 3 + mark.size() + 6 || name[0] != '.' || name.compare(at, mark.size(), mark) != 0)
        return false;
    for (std::size_t i = name.size() - 6; i < name.size(); i++)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The line an interrupted run writes: the path it names and what it says of
// the file there; false when err is no such line.
bool interruptedline(const std::string& err, std::string& path, std::string& kept)
{
    const std::string head = "volget: interrupted by SIG", mid = " while copying to ";
    std::size_t m = err.find(mid);
    if (err.compare(0, head.size(), head) != 0 || m == std::string::npos || err.back() != '\n')
        return false;
    std::string sig = err.substr(head.size(), m - head.size());
    if (sig != "INT" && sig != "TERM" && sig != "HUP")
        return false;
    for (const char* tail : {": the older file there is kept as it was\n", ": no file of that name is made\n"}) {
        std::string t = tail;
        if (err.size() > m + mid.size() + t.size() && err.compare(err.size() - t.size(), t.size(), t) == 0) {
            path = err.substr(m + mid.size(), err.size() - t.size() - m - mid.size());
            kept = t.substr(2, t.size() - 3);
            return path.find('\n') == std::string::npos;
        }
    }
    return false;
}

// The names in dir that are no hidden temporary.
std::vector<std::string> visible(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& n : listdir(dir))
        if (!hiddentemporary(n))
            v.push_back(n);
    return v;
}

std::vector<std::string> temporaries(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& n : listdir(dir))
        if (hiddentemporary(n))
            v.push_back(n);
    return v;
}

// The seed of the tests that send signals at chosen moments: VOL_STRESS_SEED
// when set, so that a run that failed can be made again.
unsigned stressseed()
{
    const char* s = std::getenv("VOL_STRESS_SEED");
    return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 18u;
}

}   // namespace

// A.DAT holds one sector that cannot be read: without -k the run stops there,
// with -k it goes on to B.DAT, salvaging it writes A.DAT with zeros for that
// block.  A file not copied leaves no part of it, and an older file of its
// name stays as it was.
TEST(WholeCopies, AFileThatCannotBeReadWholeIsNotWritten)
{
    const std::string a = blocks(5, 'a'), b = blocks(3, 'b');
    const vb::bytes img = vb::onesegment({vb::file("A.DAT", a), vb::file("B.DAT", b)}, 40).image();
    // Ten sectors a track: A.DAT's block 2, volume block 10, is sector 1 of cylinder 1.
    imdw::capture cap = imdw::fromlogical(img, 10, 1);
    ASSERT_TRUE(cap.mark(1, 0, 1, imdw::UNAVAILABLE));
    std::string salvaged = a;
    salvaged.replace(2 * 512, 512, std::string(512, '\0'));
    scratch s;
    const std::string image = s.put("x.imd", imdw::write(cap));
    const std::string unreadable = image + ": cylinder 1 head 0 sector 1 is unavailable in the ImageDisk capture";
    const std::string failed = "A.DAT to: C:{W}\\A.DAT\nRead error in RT11 file: D:A.DATRead error\n";

    const struct {
        const char* what;
        std::vector<std::string> args;
        bool older;            // WORK holds an older A.DAT
        std::string a_after;   // what A.DAT holds afterwards; empty: no such file
        bool b_copied;
        std::string out_tail;
        std::vector<std::string> err;   // the lines on standard error, after "volget: "
    } cases[] = {
        {"the run stops", {"*.dat"}, false, "", false, failed, {"D:A.DAT: block 10: " + unreadable}},
        {"the run stops, the older file kept",
         {"*.dat"},
         true,
         "older",
         false,
         failed,
         {"D:A.DAT: block 10: " + unreadable}},
        {"-k goes on",
         {"-k", "*.dat"},
         true,
         "older",
         true,
         "B.DAT to: C:{W}\\B.DAT\n",
         {"D:A.DAT: block 10: " + unreadable, "1 file could not be copied"}},
        {"--keep-going goes on",
         {"*.dat", "--keep-going"},
         false,
         "",
         true,
         "B.DAT to: C:{W}\\B.DAT\n",
         {"D:A.DAT: block 10: " + unreadable, "1 file could not be copied"}},
        {"--salvage",
         {"--salvage", "*.dat"},
         true,
         salvaged,
         true,
         "B.DAT to: C:{W}\\B.DAT\n",
         {"D:A.DAT: block 2 of the file (volume block 10) cannot be read, written as zeros: " + unreadable,
          "1 file copied with zeros for the blocks that could not be read"}},
    };
    for (const auto& c : cases) {
        scratch w;
        const std::string work = w.dir;
        if (c.older)
            w.put("A.DAT", "older");
        runresult r = runprog(VOLGET_BIN, c.args, {{"VOL_D", image}}, work);
        std::string tail = fill(c.out_tail, {{"{W}", dospath(work)}});
        ASSERT_GE(r.out.size(), tail.size()) << c.what << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.what;
        std::string err;
        for (const auto& line : c.err)
            err += "volget: " + line + "\n";
        EXPECT_EQ(r.err, err) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        if (c.a_after.empty())
            EXPECT_FALSE(fileexists(work + "/A.DAT")) << c.what;
        else
            EXPECT_TRUE(readfile(work + "/A.DAT") == c.a_after) << c.what;
        if (c.b_copied)
            EXPECT_TRUE(readfile(work + "/B.DAT") == b) << c.what;
        else
            EXPECT_FALSE(fileexists(work + "/B.DAT")) << c.what;
        EXPECT_EQ(temporaries(work), std::vector<std::string>()) << c.what << ": no temporary is left";
    }
}

// Into standard output too a file that cannot be read whole leaves none of
// its bytes: the stream holds the files read whole, one after another.
TEST(WholeCopies, AFileThatCannotBeReadWholeLeavesNoBytesInTheStream)
{
    const std::string a = blocks(5, 'a'), b = blocks(3, 'b');
    const vb::bytes img = vb::onesegment({vb::file("A.DAT", a), vb::file("B.DAT", b)}, 40).image();
    imdw::capture cap = imdw::fromlogical(img, 10, 1);
    ASSERT_TRUE(cap.mark(1, 0, 1, imdw::UNAVAILABLE));
    std::string salvaged = a;
    salvaged.replace(2 * 512, 512, std::string(512, '\0'));
    scratch s;
    const std::string image = s.put("x.imd", imdw::write(cap));
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-c", "*.dat"}, ""},
        {{"-ck", "*.dat"}, b},
        {{"-c", "--salvage", "*.dat"}, salvaged + b},
        {{"-k", "*.dat", "-"}, b},
    };
    for (const auto& c : cases) {
        runresult r = runprog(VOLGET_BIN, c.args, {{"VOL_D", image}});
        EXPECT_TRUE(r.out == c.out) << c.args[0] << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.status, 1) << c.args[0];
    }
}

// --unused takes -k and --salvage as a copy of files does: an area that
// cannot be read whole is dropped, or written with zeros, and the status says so.
TEST(WholeCopies, AnUnusedAreaThatCannotBeReadWholeIsNotWritten)
{
    const vb::bytes img = vb::onesegment(
                              {vb::file("A.DAT", blocks(5, 'a')), vb::unused(5), vb::file("B.DAT", blocks(3, 'b'))}, 40)
                              .image();
    imdw::capture cap = imdw::fromlogical(img, 10, 1);
    ASSERT_TRUE(cap.mark(1, 0, 5, imdw::UNAVAILABLE));   // volume block 14, in the area at 13
    scratch s;
    const std::string image = s.put("x.imd", imdw::write(cap));
    std::string salvaged = img.substr(13 * 512, 5 * 512);
    salvaged.replace(512, 512, std::string(512, '\0'));
    const struct {
        const char* option;
        std::string area;   // what the area's file holds; empty: none
        const char* last;   // the last line on standard error
    } cases[] = {
        {"-k", "", "volget: 1 file could not be copied\n"},
        {"--salvage", salvaged, "volget: 1 file copied with zeros for the blocks that could not be read\n"},
    };
    for (const auto& c : cases) {
        scratch w;
        runresult r = runprog(VOLGET_BIN, {c.option, "--unused=" + w.dir}, {{"VOL_D", image}});
        const std::string last = c.last;
        EXPECT_EQ(r.status, 1) << c.option;
        ASSERT_GE(r.err.size(), last.size()) << c.option;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << c.option << ": " << r.err;
        if (c.area.empty())
            EXPECT_FALSE(fileexists(w.dir + "/unused-00013-5.bin")) << c.option;
        else
            EXPECT_TRUE(readfile(w.dir + "/unused-00013-5.bin") == c.area) << c.option;
        EXPECT_EQ(temporaries(w.dir), std::vector<std::string>()) << c.option;
    }
}

// A run ended by a signal at any moment leaves each file it was copying as
// the older file or the whole copy, and no temporary, and the console lines
// of the files it copied are written (standard output is a file here); SIGINT, SIGTERM and
// SIGHUP say what was interrupted and end the run by the signal.  SIGKILL,
// which no program can see, may leave a hidden temporary, never a part of a
// file under its name; the runs after it leave that temporary alone.
TEST(WholeCopies, ARunEndedByASignalLeavesTheOlderFileOrTheWholeCopy)
{
    scratch s;
    const std::string work = s.mkdir("WORK");
    std::vector<vb::entry> entries;
    std::map<std::string, std::string> copy, older;
    for (int i = 0; i < 24; i++) {
        std::string name = "F" + std::to_string(10 + i) + ".DAT";
        copy[name] = blocks(i % 4 == 0 ? 4000 : 1000, static_cast<char>('a' + i));
        older[name] = "older " + name;
        entries.push_back(vb::file(name, copy[name]));
    }
    vb::save(s.path("rt.dsk"), vb::onesegment(entries, 48000).image());
    // Half the runs replace older files, half make new ones.
    auto reset = [&](bool withold) {
        for (const auto& o : older) {
            if (withold)
                writefile(work + "/" + o.first, o.second);
            else
                ::unlink((work + "/" + o.first).c_str());
        }
    };
    const std::map<std::string, std::string> env = {{"VOL_D", s.path("rt.dsk")}};
    const char* asan = std::getenv("ASAN_OPTIONS");

    std::vector<std::string> names;
    for (const auto& c : copy)
        names.push_back(c.first);
    std::mt19937 rng(stressseed());
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    int interrupted = 0;
    std::set<std::string> leftover;   // temporaries SIGKILL left, which later runs leave alone
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const int ROUNDS = 32;
    for (int round = 0; round < ROUNDS && std::chrono::steady_clock::now() < deadline; round++) {
        int sig = signals[round % 4];
        bool withold = round % 8 < 4;
        reset(withold);
        // Increasing delays: the signal comes once file k of the run is
        // copied (k growing from round to round), a moment later, so that
        // it falls in the middle of the run however fast the machine is.
        std::size_t k = static_cast<std::size_t>(round) * (names.size() - 2) / ROUNDS;
        const std::string done = work + "/" + names[k];
        int after = std::uniform_int_distribution<int>(0, 400)(rng);
        // SIGKILL may come while a sanitizer's leak check stops the run's
        // threads at its end, and the check's helper then reports on
        // standard error that it could not read them: no leak check there.
        std::map<std::string, std::string> runenv = env;
        if (sig == SIGKILL)
            runenv["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
        started run = startprog(VOLGET_BIN, {"*.dat"}, runenv, work);
        auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        struct stat st;
        while (!(::stat(done.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == copy[names[k]].size()) &&
               std::chrono::steady_clock::now() < giveup)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        std::this_thread::sleep_for(std::chrono::microseconds(after));
        kill(run.pid, sig);
        runresult r = finish(run);
        std::string what = "signal " + std::to_string(sig) + " " + std::to_string(after) + " us after " + names[k];
        EXPECT_TRUE(r.status == 0 || r.status == 128 + sig) << what << ": " << r.status << "\n" << r.err;
        for (const auto& c : copy) {
            std::string held = readfile(work + "/" + c.first);
            bool there = fileexists(work + "/" + c.first);
            EXPECT_TRUE(held == c.second || (withold ? held == older[c.first] : !there))
                << what << ": " << c.first << " holds " << held.size() << " bytes";
            // The console line of each file copied was written as it was done.
            if (held == c.second) {
                EXPECT_NE(r.out.find("D:" + c.first + " to: "), std::string::npos) << what << ": " << c.first << "\n"
                                                                                   << r.out << r.err;
            }
        }
        // The temporaries SIGKILL left are named, one line each, by the
        // run that comes upon them, and left alone.
        for (const auto& t : leftover) {
            std::string line = "volget: " + work + "/" + t +
                               ": a temporary file that a run ended by SIGKILL or a crash left; it is left alone "
                               "(remove it when no run is writing there)\n";
            std::size_t at = r.err.find(line);
            EXPECT_NE(at, std::string::npos) << what << ": " << t << " is named\n" << r.err;
            if (at != std::string::npos)
                r.err.erase(at, line.size());
        }
        std::string path, kept;
        if (std::getenv("VOL_STRESS_TRACE"))
            std::fprintf(stderr, "%s: status %d: %s", what.c_str(), r.status, r.err.c_str());
        if (interruptedline(r.err, path, kept)) {
            interrupted++;
            EXPECT_EQ(path.substr(0, work.size()), work) << what;
            EXPECT_EQ(kept == "the older file there is kept as it was", withold) << what;
        } else {
            EXPECT_EQ(r.err, "") << what;
        }
        std::vector<std::string> temps = temporaries(work);
        for (const auto& t : leftover)
            EXPECT_TRUE(fileexists(work + "/" + t)) << what << ": " << t << " is left alone";
        if (sig == SIGKILL)
            leftover.insert(temps.begin(), temps.end());
        else
            EXPECT_EQ(temps.size(), leftover.size()) << what << ": the run's own temporary is removed";
        if (withold) {
            EXPECT_EQ(visible(work).size(), copy.size()) << what;
        }
    }
    // Replacing a file costs more in the rename (ext4 starts writing the new
    // file's data then) than the copy itself; making new files, most of the
    // run is copying.
    EXPECT_GT(interrupted, 0) << "no signal came in the middle of a copy";
}

// Runs side by side into one directory, from images that hold files of the
// same names in other sizes and bytes: each file is whole, one run's copy.
TEST(WholeCopies, RunsSideBySideLeaveOneWholeVersionOfEachFile)
{
    scratch s;
    const std::string work = s.mkdir("WORK");
    const int RUNS = 8, FILES = 16;
    std::vector<std::map<std::string, std::string>> versions(RUNS);
    for (int k = 0; k < RUNS; k++) {
        std::vector<vb::entry> entries;
        for (int i = 0; i < FILES; i++) {
            std::string name = "F" + std::to_string(10 + i) + ".DAT";
            unsigned n = i % 5 == 0 ? 1500u + 100u * k : 20u + static_cast<unsigned>((7 * k + 3 * i) % 40);
            versions[k][name] = blocks(n, static_cast<char>('A' + k * FILES + i));
            entries.push_back(vb::file(name, versions[k][name]));
        }
        vb::save(s.path("v" + std::to_string(k) + ".dsk"), vb::onesegment(entries, 12000).image());
    }
    for (int round = 0; round < 3; round++) {
        std::vector<started> runs;
        for (int k = 0; k < RUNS; k++)
            runs.push_back(
                startprog(VOLGET_BIN, {"*.dat"}, {{"VOL_D", s.path("v" + std::to_string(k) + ".dsk")}}, work));
        for (auto& run : runs) {
            runresult r = finish(run);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
        for (const auto& f : versions[0]) {
            std::string held = readfile(work + "/" + f.first);
            bool one = false;
            for (const auto& v : versions)
                one = one || held == v.at(f.first);
            EXPECT_TRUE(one) << "round " << round << ": " << f.first << " holds " << held.size()
                             << " bytes, no run's copy";
        }
        EXPECT_EQ(listdir(work).size(), static_cast<std::size_t>(FILES)) << "no temporary is left";
    }
}

// Where the host refuses unnamed files, a copy has a hidden name from its
// start: SIGINT, SIGTERM or SIGHUP in the middle of it removes that file too,
// and the program ends by the signal.  The path is taken through the host,
// on any file system; the copy is a child of the test, so that its end is
// the child's.
TEST(WholeCopies, ASignalRemovesTheHiddenTemporaryWhereUnnamedFilesAreRefused)
{
    scratch s;
    const std::string out = s.mkdir("OUT");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            dos::thehost().unnamedrefused = true;
            dos::guard();
            int h = dos::_creat(dospath(out + "/COPY.DAT").c_str(), 0x20);
            std::string block(512, 'x');
            char said = h >= 0 && dos::write(h, block.data(), 512) == 512 ? 'w' : 'e';
            if (::write(ready[1], &said, 1) != 1)
                ::_exit(3);
            ::pause();   // the signal ends the copy
            ::_exit(4);
        }
        ::close(ready[1]);
        char said = 0;
        ASSERT_EQ(::read(ready[0], &said, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(said, 'w');
        std::vector<std::string> during = listdir(out);
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0].rfind(".COPY.DAT.", 0), 0u) << during[0] << ": a hidden name, not an unnamed file";
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(listdir(out), std::vector<std::string>{}) << "the hidden temporary is removed";
    }
}
