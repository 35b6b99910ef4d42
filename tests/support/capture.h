// capture.h --- what code under test prints, taken as a string or thrown away
#ifndef TESTS_SUPPORT_CAPTURE_H
#define TESTS_SUPPORT_CAPTURE_H

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// Standard output written while f runs.
template <class F>
std::string captured(F f)
{
    std::ostringstream s;
    auto* old = std::cout.rdbuf(s.rdbuf());
    f();
    std::cout.rdbuf(old);
    return s.str();
}

// What value.print() writes on standard output.
template <class T>
std::string printed(const T& value)
{
    return captured([&] { value.print(); });
}

// A stream buffer that takes everything and keeps nothing, for output that
// would flood the test's log.
class nullbuf : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

#endif
