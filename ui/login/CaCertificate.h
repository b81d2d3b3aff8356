#pragma once
// The CA the hub's certificate must verify against: "ca.cer" in the program
// folder, else the CA the deployment installed beside the program
// (<bin>/../share/mirvo/ca.cer). Either file may hold a root CA and its
// intermediates, or an intermediate alone: each certificate is trusted as it
// stands. It is read at every connect, so a file put in place while the program
// runs is used by the next one; only a regular file of at most 1 MiB is read, and
// anything else under the name is logged as unusable. With neither, no hub's
// certificate verifies, the station cannot log on, and the log says so.
#include <string>

#include "ssl/ekey/ClientSslCtx.h"

// The deployment's CA file for the running program.
std::string InstalledCaPath();
// The CA certificates from programDir's "ca.cer", else from the installed file.
CaCertificates LoadHubCa(const std::string& programDir, const std::string& installed = InstalledCaPath());
