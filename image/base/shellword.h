// shellword.h --- a text as one word of the shell, for the commands a message tells the user to type
#ifndef IMAGE_BASE_SHELLWORD_H
#define IMAGE_BASE_SHELLWORD_H

#include <string>

namespace dos {

// text as it stands when the shell takes it so as one word, else in "'"
// quotes (a "'" within written as '\'').
std::string shellword(const std::string& text);

}   // namespace dos

#endif
