// packaging_test.cpp --- the manual pages render cleanly and show real output; the install lays out
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/runprog.h"

namespace {

std::string dirname(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The project's root: this file lies in its tests folder.
std::string source_dir()
{
    return dirname(dirname(__FILE__));
}

// The build folder: the tools lie at its top.
std::string build_dir()
{
    return dirname(VOLCAT_BIN);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        all.push_back(line);
    return all;
}

std::string rstrip(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A line of an example block as the reader sees it: the roff escapes used in
// the pages' examples undone, trailing blanks dropped.
std::string unescape(const std::string& roff)
{
    std::string out;
    for (std::size_t i = 0; i < roff.size(); i++) {
        if (roff[i] == '\\' && i + 1 < roff.size()) {
            char c = roff[++i];
            if (c == '-')
                out += '-';
            else if (c == 'e')
                out += '\\';
            else if (c != '&')
                out += std::string("\\") + c;
        } else {
            out += roff[i];
        }
    }
    return rstrip(out);
}

// An example block of a page, introduced by a comment line
// `.\" TOOL-output: ARGS` and enclosed in .EX and .EE.
struct shown {
    std::string args;                // as the comment gives them, split at blanks
    std::vector<std::string> text;   // the block's lines, unescaped
};

std::vector<shown> examples(const std::string& page, const std::string& tool)
{
    std::vector<shown> all;
    const std::string mark = ".\\\" " + tool + "-output:";
    std::vector<std::string> src = lines(readfile(page));
    for (std::size_t i = 0; i < src.size(); i++) {
        if (src[i].compare(0, mark.size(), mark) != 0)
            continue;
        shown s;
        s.args = src[i].substr(mark.size());
        std::size_t k = i + 1;
        if (k < src.size() && src[k] == ".EX")
            for (k++; k < src.size() && src[k] != ".EE"; k++)
                s.text.push_back(unescape(src[k]));
        all.push_back(s);
    }
    return all;
}

std::vector<std::string> split(const std::string& args)
{
    std::vector<std::string> words;
    std::stringstream s(args);
    std::string w;
    while (s >> w)
        words.push_back(w);
    return words;
}

std::vector<std::string> stripped(const std::string& output)
{
    std::vector<std::string> all = lines(output);
    for (auto& l : all)
        l = rstrip(l);
    return all;
}

// The day the pages' listings were made.
const char* PAGE_EPOCH = "1797897600";   // 22 December 2026

}   // namespace

TEST(ManPages, RenderWithoutWarnings)
{
    std::string groff = onpath("groff");
    if (groff.empty())
        GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"volcat.1", "volget.1", "volmake.1"}) {
        runresult r = runprog(groff, {"-ww", "-mandoc", "-Tutf8", "-P-cbu", source_dir() + "/man/" + page});
        EXPECT_EQ(r.err, "") << page;
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << page;
    }
}

// The footer names the package and the version the build is made from, so a
// new version cannot ship pages that name the old one.
TEST(ManPages, FooterShowsTheProjectVersion)
{
    for (const char* page : {"volcat.1", "volget.1", "volmake.1", "volmount.1"}) {
        std::string th;
        for (const std::string& line : lines(readfile(source_dir() + "/man/" + page)))
            if (line.compare(0, 4, ".TH ") == 0)
                th = line;
        // .TH NAME SECTION "date" "source" "manual"
        std::vector<std::string> quoted;
        for (std::size_t q = th.find('"'); q != std::string::npos; q = th.find('"', q + 1)) {
            std::size_t end = th.find('"', q + 1);
            quoted.push_back(th.substr(q + 1, end - q - 1));
            q = end;
        }
        ASSERT_EQ(quoted.size(), 3u) << page << ": " << th;
        EXPECT_EQ(quoted[1], "volcat " VOL_VERSION) << page;
    }
}

// The listings and console lines in the pages are what the tools write on the
// sample volume today: a change of the tools or of the sample shows here.
TEST(ManPages, ExamplesShowWhatTheToolsWrite)
{
    const std::string sample = build_dir() + "/sample.dsk";
    ASSERT_TRUE(fileexists(sample)) << sample;

    std::vector<shown> cats = examples(source_dir() + "/man/volcat.1", "volcat");
    EXPECT_EQ(cats.size(), 3u);
    for (const shown& s : cats) {
        runresult r = runprog(VOLCAT_BIN, split(s.args), {{"VOL_D", sample}, {"SOURCE_DATE_EPOCH", PAGE_EPOCH}});
        EXPECT_EQ(r.status, 0) << s.args;
        EXPECT_EQ(s.text, stripped(r.out)) << "volcat" << s.args;
    }

    // The copies are shown made in /home/ann/rt, which holds a directory out.
    std::vector<shown> gets = examples(source_dir() + "/man/volget.1", "volget");
    EXPECT_EQ(gets.size(), 2u);
    for (const shown& s : gets) {
        scratch top;
        std::string work = top.mkdir("rt");
        top.mkdir("rt/out");
        runresult r = runprog(VOLGET_BIN, split(s.args), {{"VOL_D", sample}}, work);
        std::vector<std::string> text = s.text;
        for (auto& line : text)
            line = fill(line, {{"C:\\home\\ann\\rt", "C:" + dospath(work)}});
        EXPECT_EQ(r.status, 0) << s.args;
        EXPECT_EQ(text, stripped(r.out)) << "volget" << s.args;
    }
}

TEST(Install, PutsToolsPagesAndCompletionsUnderThePrefix)
{
    std::string cmake = onpath("cmake");
    if (cmake.empty())
        GTEST_SKIP() << "cmake is not on PATH";
    scratch installed;
    const std::string& prefix = installed.dir;
    runresult r = runprog(cmake, {"--install", build_dir(), "--prefix", prefix});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* tool : {"volcat", "volget", "volmake"}) {
        std::string path = prefix + "/bin/" + tool;
        EXPECT_EQ(access(path.c_str(), X_OK), 0) << path;
    }
    // The pages and the changelog compressed, as Debian keeps them.
    const std::string gzip = onpath("gzip");
    ASSERT_FALSE(gzip.empty()) << "gzip is not on PATH";
    auto unzipped = [&](const std::string& path) { return runprog(gzip, {"-dc", path}).out; };
    for (const char* page : {"volcat.1", "volget.1", "volmake.1"}) {
        std::string path = prefix + "/share/man/man1/" + page + ".gz";
        EXPECT_TRUE(fileexists(path)) << path;
        EXPECT_EQ(unzipped(path), readfile(source_dir() + "/man/" + page)) << path;
    }
    EXPECT_EQ(unzipped(prefix + "/share/doc/volcat/changelog.gz"), readfile(source_dir() + "/cmake/debian-changelog"));
    // The bash completion under each tool's name, where bash-completion looks.
    for (const char* tool : {"volcat", "volget"}) {
        std::string path = prefix + "/share/bash-completion/completions/" + tool;
        EXPECT_EQ(readfile(path), readfile(source_dir() + "/completion/vol.bash")) << path;
    }
    EXPECT_NE(readfile(prefix + "/share/doc/volcat/copyright").find("License: BSD-2-Clause"), std::string::npos);
    // The installed tool runs from there.
    runresult usage = runprog(prefix + "/bin/volcat", {"/?"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out.compare(0, 24, "Usage: VOLCAT [filespec]"), 0) << usage.out;
}

// What a new user reads first says what there is: the README's title names
// every tool, and the package's summary what each does.
TEST(Install, TheReadmeAndThePackageNameEveryTool)
{
    std::string readme = readfile(source_dir() + "/README.md");
    std::string title = readme.substr(0, readme.find('\n'));
    std::string summary;
    const std::string set = "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"";
    for (const std::string& line : lines(readfile(build_dir() + "/CPackConfig.cmake")))
        if (line.compare(0, set.size(), set) == 0)
            summary = line;
    ASSERT_NE(summary, "");
    const struct {
        const char* tool;
        const char* does;   // in the summary
        bool built;
    } tools[] = {
        {"volcat", "list", true},
        {"volget", "copy", true},
        {"volmake", "make", true},
        {"volmount", "mount", *VOLMOUNT_BIN != 0},
    };
    for (const auto& t : tools) {
        EXPECT_NE(title.find(t.tool), std::string::npos) << title;
        if (t.built) {
            EXPECT_NE(summary.find(t.does), std::string::npos) << t.tool << ": " << summary;
        }
    }
}
