// dynlib.h --- a shared library loaded when first needed, and its functions looked up by name
#ifndef IMAGE_BASE_DYNLIB_H
#define IMAGE_BASE_DYNLIB_H

#include <dlfcn.h>

#include <string>

namespace dos {

// Loads the library soname, which stays loaded until the process ends; null
// with the reason in why when it cannot be loaded.
inline void* opendynlib(const char* soname, std::string& why)
{
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        why = e ? e : std::string(soname) + ": cannot be loaded";
    }
    return h;
}

// Looks up the function name of the library soname (loaded as handle) into
// f; false with the reason in why when the library has no such function.
template <typename F>
bool dynsymbol(void* handle, const char* soname, const char* name, F& f, std::string& why)
{
    void* p = ::dlsym(handle, name);
    f = reinterpret_cast<F>(p);
    if (!p)
        why = std::string(soname) + " has no function " + name;
    return p != nullptr;
}

}   // namespace dos

#endif
