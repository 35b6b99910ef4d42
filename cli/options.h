// options.h --- the command line the Unix way: one table of options a tool, parsed as GNU tools parse
//
// Options may come before or after the operands; "--" ends them, and what
// follows is operands only.  Short options combine ("-ct"); one that takes a
// value takes the rest of its word or the next word ("-iIMG", "-i IMG").  A
// long option takes its value after "=" or as the next word ("--image=IMG",
// "--image IMG"), and may be shortened while it stays unambiguous.  "-" alone
// is an operand.  An operand never begins with "-" otherwise: a file whose
// name does is written "./-name", or after "--".
#ifndef CLI_OPTIONS_H
#define CLI_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cli {

struct option {
    char shortname;         // 0: none
    const char* longname;   // without the "--"
    const char* arg;        // null: a flag; else the name of its value in --help ("IMAGE")
    const char* help;       // its line in --help; null: hidden there and from completion
    // Where the option goes in the tool's settings: made by cli::flag and
    // cli::value below.  Null for what cli::start answers itself (--help).
    void (*set)(void* settings, const std::string& value) = nullptr;
    const void* owner = nullptr;   // the settings type set writes into
    // What bash completion offers for a value that begins with typed (the
    // values of cli/values.h, or the tool's own); null: host file names.
    std::vector<std::string> (*values)(const std::string& typed) = nullptr;
};

namespace detail {

template <class M>
struct memberof;
template <class S, class T>
struct memberof<T S::*> {
    using owner = S;
    using type = T;
};

// One address per settings type: a row and the settings it is applied to
// must agree on it.
template <class S>
struct settingstag {
    static constexpr char id = 0;
};

template <auto M>
void store(void* settings, const std::string& value)
{
    using S = typename memberof<decltype(M)>::owner;
    using T = typename memberof<decltype(M)>::type;
    T& field = static_cast<S*>(settings)->*M;
    if constexpr (std::is_same_v<T, bool>)
        field = true;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        field.push_back(value);
    else
        field = value;
}

}   // namespace detail

// A row of a tool's option table bound to a field of its settings, as
//     cli::flag<&getsettings::text>('t', "text", "copy each text file as Unix text")
//     cli::value<&getsettings::image>('i', "image", "IMAGE", "read the volume in IMAGE")
// A field that is not there does not compile.  A flag sets a bool; an option
// with a value sets a std::string or a std::optional<std::string> (given or
// not) to the value given last, or appends each value given to a
// std::vector<std::string>.  A value's last argument, when given, says what
// completion offers for it (cli/values.h).
template <auto M>
constexpr option flag(char shortname, const char* longname, const char* help)
{
    using S = typename detail::memberof<decltype(M)>::owner;
    static_assert(std::is_same_v<typename detail::memberof<decltype(M)>::type, bool>, "a flag sets a bool");
    return option{shortname, longname, nullptr, help, &detail::store<M>, &detail::settingstag<S>::id};
}

template <auto M>
constexpr option value(char shortname, const char* longname, const char* arg, const char* help,
                       std::vector<std::string> (*values)(const std::string&) = nullptr)
{
    using S = typename detail::memberof<decltype(M)>::owner;
    using T = typename detail::memberof<decltype(M)>::type;
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> ||
                      std::is_same_v<T, std::vector<std::string>>,
                  "an option's value goes into a string, an optional string or a vector of strings");
    return option{shortname, longname, arg, help, &detail::store<M>, &detail::settingstag<S>::id, values};
}

// The command line as parsed: each option given with its value, and the
// operands.  The tools read their settings, not this (cli::start fills them).
struct args {
    std::vector<std::pair<const option*, std::string>> given;   // in the order given
    std::vector<std::string> operands;
    std::string word;   // after a failed parse, the word that could not be taken
    // After a parse that failed at the end, the option whose value was
    // still to come (the word completion is asked for, then).
    const option* pending = nullptr;

    bool has(const char* longname) const;
    // The value given last for the option; null when it was not given.
    const std::string* value(const char* longname) const;
};

// Parses argv[1..argc-1] against the n options of table into out.  False with
// the reason in error ("unknown option '-x'", "option '--image' needs a
// value") when the command line cannot be taken.
bool parse(int argc, char** argv, const option* table, std::size_t n, args& out, std::string& error);

// The lines of --help for the options of table that are not hidden.
std::string describe(const option* table, std::size_t n);

}   // namespace cli

#endif
