// completion_test.cpp --- the bash completion script asks the tools: their options, the files on a drive's volume
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

std::string script()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/completion/vol.bash";
}

// What the completion offers for the command line up to the cursor at its
// end, as bash calls it: COMP_LINE, COMP_POINT and COMP_WORDS split at blanks
// and at ':' as bash splits them.  One completion a line.
std::string offered(const std::string& bash, const std::string& tool, const std::string& line, const std::string& image)
{
    const std::string code =
        "source \"$1\" || exit 2\n"
        "COMP_LINE=$3; COMP_POINT=${#COMP_LINE}\n"
        "read -r -a COMP_WORDS <<<\"${COMP_LINE//:/ : }\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_vol_complete \"$2\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    runresult r = runprog(bash, {"-c", code, "bash", script(), tool, line}, {{"VOL_D", image}});
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    return r.out == "\n" ? "" : r.out;
}

}   // namespace

TEST(Completion, OffersTheToolsOptionsAndTheFilesOnTheDrive)
{
    const std::string bash = onpath("bash");
    if (bash.empty())
        GTEST_SKIP() << "bash is not on PATH";
    vb::entry tentative = vb::file("HELLO.TMP", 2);
    tentative.status = vb::TENT;
    scratch s;
    const std::string img = s.put("rt.dsk", vb::onesegment({vb::file("HELLO.MAC", 1), vb::file("HELLO.SAV", 2),
                                                            tentative, vb::file("HELP.TXT", 1), vb::file("README", 1)})
                                                .image());
    struct {
        const char* tool;
        std::string line;
        const char* offered;
        bool bound;   // VOL_D names the volume (else only a -i on the line does)
    } cases[] = {
        {VOLGET_BIN, "volget --he", "--help\n", true},
        {VOLCAT_BIN, "volcat --vers", "--version\n", true},
        {VOLGET_BIN, "volget --nosuch", "", true},
        // bash replaces the word after its last ':'.
        {VOLGET_BIN, "volget D:HEL", "HELLO.MAC\nHELLO.SAV\nHELP.TXT\n", true},
        {VOLGET_BIN, "volget D:HELL", "HELLO.MAC\nHELLO.SAV\n", true},
        {VOLCAT_BIN, "volcat d:hello.s", "hello.sav\n", true},
        {VOLCAT_BIN, "volcat D:R", "README.\n", true},
        {VOLGET_BIN, "volget '*.*' D:HELLO.T", "", true},
        // Within a quote bash breaks nowhere: the whole word is replaced.
        {VOLGET_BIN, "volget 'd:hello.m", "d:hello.mac\n", true},
        // The first operand is on D: without a drive too; volget's second is
        // a host file, and so is a word on a drive bound to none.
        {VOLCAT_BIN, "volcat hel", "hello.mac\nhello.sav\nhelp.txt\n", true},
        {VOLGET_BIN, "volget HELLO.MAC HEL", "", true},
        {VOLGET_BIN, "volget E:", "", true},
        // -i binds the drive the word names, as the tool binds it.
        {VOLCAT_BIN, "volcat -i " + img + " HELP", "HELP.TXT\n", false},
        {VOLGET_BIN, "volget --image=" + img + " -t E:REA", "README.\n", false},
        {VOLGET_BIN, "volget -i " + img + " HELLO.SAV HEL", "", false},
        // Completing -i's own value: host files.
        {VOLCAT_BIN, "volcat -i HEL", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(bash, c.tool, c.line, c.bound ? img : ""), c.offered) << c.line;
}

TEST(Completion, OffersTheValuesAnOptionTakes)
{
    const std::string bash = onpath("bash");
    if (bash.empty())
        GTEST_SKIP() << "bash is not on PATH";
    scratch s;
    s.put("raw.bin", std::string(1024, '\0'));   // whole blocks: an image by any name
    s.put("kit.zip", "PK");
    s.put("notes.txt", "not an image");
    s.mkdir("sub");
    const std::string d = s.dir + "/";
    struct {
        const char* tool;
        std::string line;
        std::string offered;
    } cases[] = {
        // bash replaces the word after its last '=' or ':'.
        {VOLMAKE_BIN, "volmake --size=r", "rx01\nrx50\nrx02\nrk05\nrl01\nrl02\n"},
        {VOLMAKE_BIN, "volmake --size rl", "rl01\nrl02\n"},   // the value as the next word
        {VOLMAKE_BIN, "volmake --si=rk", "rk05\n"},           // the option shortened
        {VOLMAKE_BIN, "volmake --size=x", ""},
        {VOLGET_BIN, "volget -t --charset=KOI8", "KOI8-R\nKOI8-U\n"},
        {VOLGET_BIN, "volget -t --charset koi8-r", "koi8-r\n"},   // in the case typed
        {VOLMAKE_BIN, "volmake -t --charset=CP86", "CP866\n"},
        // Directories, and image files with directories to go on into.
        {VOLGET_BIN, "volget --unused=" + d, d + "sub/\n"},
        {VOLMAKE_BIN, "volmake -C " + d + "s", d + "sub/\n"},
        {VOLCAT_BIN, "volcat -i " + d, d + "kit.zip\n" + d + "raw.bin\n" + d + "sub/\n"},
        {VOLGET_BIN, "volget -i" + d + "r", "-i" + d + "raw.bin\n"},   // the value in the option's word
        {VOLMAKE_BIN, "volmake --from=" + d + "k", d + "kit.zip\n"},
        {VOLMAKE_BIN, "volmake --from=" + d + "n", ""},   // no image: the shell completes host files
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(bash, c.tool, c.line, ""), c.offered) << c.line;
    if (std::string(VOLMOUNT_BIN).empty())
        return;
    const struct {
        std::string line;
        std::string offered;
    } mount[] = {
        {"volmount -o te", "text\n"},
        {"volmount -o text,ch", "text,charset=\n"},
        {"volmount -o text,charset=KOI8-", "KOI8-R\nKOI8-U\n"},   // after the "="
        {"volmount -o allow_", "allow_other\nallow_root\n"},
    };
    for (const auto& c : mount)
        EXPECT_EQ(offered(bash, VOLMOUNT_BIN, c.line, ""), c.offered) << c.line;
}

TEST(Completion, ADriveThatCannotBeReadOffersNothing)
{
    scratch s;
    const std::string notrt = s.put("notrt.dsk", std::string(10 * 512, '\xff'));
    for (const std::string& binding : {notrt, s.dir + "/missing.dsk", s.dir})
        for (const char* tool : {VOLCAT_BIN, VOLGET_BIN}) {
            runresult r = runprog(tool, {"--complete=D:"}, {{"VOL_D", binding}});
            EXPECT_EQ(r.out, "") << binding;
        }
}
