/*
 * Opens shared libraries through dlopen and finds their symbols through dlsym; this code never
 * closes a handle.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& nativePath) {
    if (nativePath.empty() || nativePath.front() != '/')
        return std::nullopt;
    void* handle = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ::dlerror();  // nobody asks why; leave no stale message behind
        return std::nullopt;
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    ::dlerror();
    return address;
}

} // namespace platform
