#include "login/CaCertificate.h"

#include <openssl/err.h>

#include "engine/Logger.h"
#include "platform/FileSystem.h"
#include "ssl/ekey/ClientSslCtx.h"

std::string InstalledCaPath() {
    return ParentFolder(ParentFolder(platform::GetProgramPath())) + "/share/mirvo/ca.cer";
}

OpenSSL_Ptr<X509> LoadHubCa(const std::string& programDir) {
    const std::string local = programDir + "/ca.cer";
    OpenSSL_Ptr<X509> ca = LoadCaCertificate(local);
    if (ca) return ca;
    ERR_clear_error();
    const std::string installed = InstalledCaPath();
    ca = LoadCaCertificate(installed);
    if (ca) return ca;
    ERR_clear_error();
    LOG_MAIN(3, "没有可用的CA证书([%s]和[%s]都无法读取),主站证书无法验证", local.c_str(), installed.c_str());
    return ca;
}
