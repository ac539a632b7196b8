#pragma once
#include <optional>
#include <string>

namespace platform {

// A shared library loaded for the rest of the process. Callers keep its function addresses in
// process-wide variables, so it is never unloaded.
class DynamicLibrary {
public:
    // Loads the library at an absolute path, all its references bound at once. A bare or
    // relative name is refused: the loader would search its own folders and could find another file.
    static std::optional<DynamicLibrary> Load(const std::string& nativePath);

    // The address of an exported symbol, or null when the library has none by that name.
    void* Symbol(const char* name) const;

    template <class Function>
    Function FunctionNamed(const char* name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle;
};

} // namespace platform
