/*
 * Finds the PKCS#11 modules to ask and collects the providers of their tokens and of the CSP.
 * TokenModulePaths gathers candidates from the module folder and from a colon-separated
 * environment list, then keeps each resolved path once. EnumKeyProviders asks each module through
 * EnumTokens and appends the CSP providers last. The environment is read again on every call.
 */
#include "ssl/ekey/EnumKeyProviders.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "ssl/ekey/CspKeyProvider.h"
#include "ssl/ekey/Pkcs11KeyProvider.h"

#ifndef MIRVO_PKCS11_MODULE_DIR
#define MIRVO_PKCS11_MODULE_DIR "/usr/lib/x86_64-linux-gnu/pkcs11"
#endif

const char* const kTokenCspName = "M&W eKey XCSP";
const char* const kTokenModuleNames[2] = {"aetpkss1", "TORQP11V211"};

namespace {

bool IsFile(const std::string& path) {
    // stat follows links, so a link to a regular file passes; a directory, a missing path or a
    // broken link does not.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same module reached by two names (a link) is asked once.
std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    // When realpath fails, the path as given is kept, so the module is still listed.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Empty items are dropped, so "a::b:" gives a and b; a null text, from an unset variable, gives
// none.
std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> items;
    std::string item;
    for (const char* p = text; p && *p; ++p) {
        if (*p == ':') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += *p;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

}  // namespace

std::string Pkcs11ModuleFolder() {
    const char* folder = getenv("MIRVO_PKCS11_MODULE_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? folder : MIRVO_PKCS11_MODULE_DIR;
}

std::vector<std::string> TokenModulePaths() {
    std::vector<std::string> candidates;
    const std::string folder = Pkcs11ModuleFolder();
    for (const char* base : kTokenModuleNames) {
        // The lib-prefixed name is tried first, and the break keeps at most one file per known
        // name.
        for (const std::string& file : {std::string("lib") + base + ".so", std::string(base) + ".so"}) {
            if (IsFile(folder + "/" + file)) {
                candidates.push_back(folder + "/" + file);
                break;
            }
        }
    }
    for (const std::string& path : SplitList(getenv("MIRVO_PKCS11_MODULES"))) {
        if (IsFile(path)) candidates.push_back(path);
    }
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const std::string& path : candidates) {
        // The first occurrence wins, so a known module that a site lists again keeps its earlier
        // place; the resolved path is what is returned.
        std::string canonical = CanonicalPath(path);
        if (seen.insert(canonical).second) paths.push_back(canonical);
    }
    return paths;
}

std::vector<RefPtr<KeyProvider>> EnumKeyProviders(int usageMask) {
    std::vector<RefPtr<KeyProvider>> providers;
    for (const std::string& module : TokenModulePaths()) {
        for (auto& provider : EnumTokens(module, usageMask)) providers.push_back(std::move(provider));
    }
    // The CSP providers come last, and MakeCspProviders applies the usage mask itself.
    for (auto& provider : MakeCspProviders(kTokenCspName, usageMask)) providers.push_back(std::move(provider));
    return providers;
}
