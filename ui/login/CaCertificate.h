#pragma once
// The CA the hub's certificate must verify against: "ca.cer" in the program
// folder, else the CA the deployment installed beside the program
// (<bin>/../share/mirvo/ca.cer). With neither, no hub verifies and the log says so.
#include <openssl/x509.h>

#include <string>

#include "ssl/ekey/OpenSSL_Ptr.h"

// The deployment's CA file for the running program.
std::string InstalledCaPath();
// The CA from programDir's "ca.cer", else from the installed file.
OpenSSL_Ptr<X509> LoadHubCa(const std::string& programDir, const std::string& installed = InstalledCaPath());
