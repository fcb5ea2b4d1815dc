#ifndef FAKESANE_MODULEFOLDER_H
#define FAKESANE_MODULEFOLDER_H

#include <dlfcn.h>

#include <string>

// The folder of the loaded module that holds `symbol`: the stand-ins keep
// their configuration and logs beside themselves, wherever they were copied.
inline std::string moduleFolderOf(void *symbol)
{
    Dl_info info;
    if (dladdr(symbol, &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            return path.substr(0, slash);
    }
    return ".";
}

#endif
