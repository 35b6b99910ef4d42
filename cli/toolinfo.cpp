// toolinfo.cpp --- what both tools say of themselves: --help, --version, how to bind an image
#include "cli/toolinfo.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "cli/complete.h"
#include "dos/dos.h"
#include "image/form/imagepath.h"
#include "image/base/shellword.h"

#ifndef VOL_VERSION
// Handles what a tool does around its real work: it parses the command line, answers completion,
// help and version requests itself, and returns to the tool only when none of these ended the
// program. The other functions print hints on standard error for operands that look like a
// mistake, such as a host file given as a volume's file or a pattern the shell expanded. They rest
// on a syntax check that tells which drive a specification means, or that it is none.
#define VOL_VERSION "unknown"
#endif

namespace cli {

// What every tool takes besides its own options.  --complete answers bash
// completion and is not shown.
static const option COMMON[] = {
    {'h', "help", nullptr, "show this help and exit"},
    {0, "version", nullptr, "show the version and exit"},
    {0, "complete", "WORD", nullptr},
};

std::string fit(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        from = nl == std::string::npos ? text.size() : nl + 1;
        // The column the line's text begins at: after the last run of two
        // blanks or more before the width, past the line's own indent.
        std::size_t lead = line.find_first_not_of(' ');
        std::size_t column = 0;
        for (std::size_t i = lead == std::string::npos ? line.size() : lead; i + 2 < line.size() && i < width; i++)
            if (line[i] == ' ' && line[i + 1] == ' ' && line[i + 2] != ' ')
                column = i + 2;
        while (line.size() > width) {
            std::size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut <= column)
                break;
            std::size_t rest = line.find_first_not_of(' ', cut);
            out += line.substr(0, line.find_last_not_of(' ', cut) + 1) + "\n";
            line = std::string(column, ' ') + line.substr(rest);
        }
        out += line + (nl == std::string::npos ? "" : "\n");
    }
    return out;
}

std::vector<std::string> startwith(int argc, char** argv, const tool& t, void* settings, const void* owner)
{
    dos::endonnomemory();
    // The parsed options point into the table: it outlives the call.
    static std::vector<option> table;
    table.clear();
    for (const option* o = t.options; o->shortname || o->longname; o++) {
        // A row set into another type's settings, or into none, would be
        // taken and do nothing: no run of the tool may start so.
        if (!o->set || o->owner != owner) {
            std::cerr << t.name << ": the option --" << (o->longname ? o->longname : "") << " of " << t.name
                      << "'s table is bound to no field of its settings\n";
            std::abort();
        }
        table.push_back(*o);
    }
    args out;
    table.insert(table.end(), std::begin(COMMON), std::end(COMMON));
    std::string error;
    const bool completing = argc > 1 && std::strncmp(argv[1], "--complete=", 11) == 0;
    if (!parse(argc, argv, table.data(), table.size(), out, error)) {
        // The word being completed is the value of the option typed last.
        if (completing && out.pending)
            for (const std::string& c : valuecompletions(*out.pending, argv[1] + 11))
                std::cout << c << '\n';
        if (completing)
            dos::exit(0);
        std::cerr << t.name << ": " << error << '\n';
        // A word that may be a host file's name (more than one letter after
        // its "-", no long option) comes after "--", which ends the options.
        // "./-x.mac" is no way for every operand: a first operand of volget
        // is a file specification.
        if (t.hostnames && error.compare(0, 7, "unknown") == 0 && out.word.size() > 2 && out.word[1] != '-') {
            int at = 1;
            while (at < argc && out.word != argv[at])
                at++;
            std::string line = t.name;
            for (int i = 1; i < argc; i++)
                line += std::string(i == at ? " -- " : " ") + dos::shellword(argv[i]);
            std::cerr << t.name << ": a name that begins with \"-\" is given after --: " << line << '\n';
        }
        std::cout << t.usage;
        dos::exit(1);
    }
    if (const std::string* word = out.value("complete")) {
        // What was typed before the word: the command line less --complete.
        args given = out;
        given.given.clear();
        for (const auto& g : out.given)
            if (std::strcmp(g.first->longname ? g.first->longname : "", "complete") != 0)
                given.given.push_back(g);
        for (const std::string& c : completions(*word, table, given, t.specfirst))
            std::cout << c << '\n';
        dos::exit(0);
    }
    if (out.has("help")) {
        std::string help = std::string(t.usage) + t.binding + "; see man " + t.name + ".\n" + "Options:\n" +
                           describe(table.data(), table.size());
        if (t.examples)
            help += std::string("Examples:\n") + t.examples;
        std::cout << fit(help, 80);
        dos::exit(0);
    }
    if (out.has("version")) {
        std::cout << t.name << ' ' << VOL_VERSION << '\n';
        dos::exit(0);
    }
    for (const auto& g : out.given)
        g.first->set(settings, g.second);
    return out.operands;
}

}   // namespace cli

// A length of 0 passes, so callers accept an empty name or extension.
static bool namechars(const char* s, std::size_t n, std::size_t max)
{
    if (n > max)
        return false;
    for (std::size_t i = 0; i < n; i++)
        if (!std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$*?", s[i]))
            return false;
    return true;
}

int specdrive(const char* spec)
{
    int drive = 'D' - 'A';
    if (spec[0] && spec[1] == ':') {
        char c = spec[0];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return -1;
        // Clearing bit 0x20 upper-cases an ASCII letter: 'd' (0x64) becomes 'D' (0x44), which
        // gives drive 3.
        drive = (c & ~0x20) - 'A';
        spec += 2;
    }
    // Splits at the first dot, so in "A.B.C" the extension is "B.C", which fails because a dot is
    // not among the allowed characters.
    const char* dot = std::strchr(spec, '.');
    std::size_t n = dot ? static_cast<std::size_t>(dot - spec) : std::strlen(spec);
    if (!namechars(spec, n, 6))
        return -1;
    return !dot || namechars(dot + 1, std::strlen(dot + 1), 3) ? drive : -1;
}

void hintbinding(const char* spec, const char* tool, const char* then)
{
    // A host file, or a partition or archive member of one as a binding
    // names it (disk.dsk@1, disks.zip@rk1.dsk).
    std::string file = spec;
    // The whole text is tried as a host file first, and split at an "@" only when that fails.
    if (!dos::hostfile(spec)) {
        dos::imagepath ip = dos::splitimage(spec);
        if (!ip.at || !dos::hostfile(ip.path.c_str()))
            return;
        file = ip.path;
    }
    // No hint when the text is a valid specification and its drive has a volume, even though a
    // host file has the same name.
    int drive = specdrive(spec);
    if (drive >= 0 && dos::hasvolume(drive))
        return;
    // Sends out pending standard output first, so the hint appears after it.
    std::cout.flush();
    std::cerr << dos::progname() << ": " << spec;
    if (file != spec)
        std::cerr << " names part of " << file << ", a file of this host, not a file of an RT-11 volume";
    else
        std::cerr << " is a file of this host, not of an RT-11 volume";
    std::cerr << "; read it with -i: " << tool << " -i " << dos::shellword(spec) << then << '\n';
}

std::string patternof(const std::vector<std::string>& names)
{
    std::string ext;
    for (std::size_t i = 0; i < names.size(); i++) {
        std::size_t dot = names[i].rfind('.');
        std::string e = dot == std::string::npos ? "" : names[i].substr(dot + 1);
        // Compared with case, so "a.mac" and "b.MAC" give '*.*'. The first name only sets ext,
        // having nothing to be compared with.
        if (i > 0 && e != ext)
            return "'*.*'";
        ext = e;
    }
    // An empty ext, from no names or names without an extension, also gives '*.*'.
    return "'*." + (ext.empty() ? "*" : ext) + "'";
}

void hintexpanded(const std::vector<std::string>& ops, const char* tool)
{
    std::cout.flush();
    std::cerr << tool << ": " << ops.size() << " operands are more than " << tool
              << " takes; if the shell expanded a pattern, quote it: " << tool << ' ' << patternof(ops) << "\n";
}
