// shellword.cpp --- a text as one word of the shell, for the commands a message tells the user to type
#include "image/base/shellword.h"

namespace dos {

std::string shellword(const std::string& text)
{
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-@,:=") ==
            std::string::npos)
        return text;
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}   // namespace dos
