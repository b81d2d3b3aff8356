#pragma once
// Shared libraries loaded at run time (the PKCS#11 modules of token makers), in
// place of LoadLibrary/GetProcAddress and OpenSSL's DSO facility, which 3.0 no
// longer offers to applications.
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
public:
    // Loads the library at path with every symbol resolved now; null on failure,
    // with the loader's reason in *error when given.
    static std::unique_ptr<SharedLibrary> Load(const std::string& path, std::string* error = nullptr);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    const std::string& Path() const { return m_path; }

private:
    SharedLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
};

}  // namespace platform
