// fill.h --- puts values in for the placeholders of an expected text
#ifndef TESTS_SUPPORT_FILL_H
#define TESTS_SUPPORT_FILL_H

#include <map>
#include <string>

// text with every placeholder (a key such as "{W}") replaced by its value.
// Values are not searched again, so a value may hold a key's text.
inline std::string fill(const std::string& text, const std::map<std::string, std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& kv : values) {
            if (!kv.first.empty() && text.compare(i, kv.first.size(), kv.first) == 0) {
                out += kv.second;
                i += kv.first.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

#endif
