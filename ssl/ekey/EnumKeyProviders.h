#pragma once
// Every key provider on this machine that has a usable certificate: the tokens of
// the known PKCS#11 modules, of the modules a site names, and the CSP provider.
#include <string>
#include <vector>

#include "ssl/ekey/KeyProvider.h"

// The CSP whose keys the CryptoAPI provider accepts.
extern const char* const kTokenCspName;
// The token makers' modules looked for in the system's PKCS#11 module folder.
extern const char* const kTokenModuleNames[2];

// The system's PKCS#11 module folder: MIRVO_PKCS11_MODULE_DIR when set, else the
// folder p11-kit uses on this system.
std::string Pkcs11ModuleFolder();
// The modules to ask, in order and each once: the known modules found in the
// module folder (lib<name>.so or <name>.so), then the paths listed in
// MIRVO_PKCS11_MODULES (separated by ':') that exist.
std::vector<std::string> TokenModulePaths();

// The providers in order: each module's tokens, then the CSP provider; with a
// usage mask other than 0 only those that list a certificate passing it.
std::vector<RefPtr<KeyProvider>> EnumKeyProviders(int usageMask);
