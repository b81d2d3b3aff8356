// A PKCS#11 module that forwards every call to SoftHSM2 and adds what SoftHSM2
// lacks: a limit on wrong user PINs. After MIRVO_PIN_LIMIT_TRIES (default 3)
// wrong PINs in a row the user PIN is locked; the token's flags report the
// count as a hardware token does (count low, final try, locked).
#include <p11-kit/pkcs11.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
CK_FUNCTION_LIST g_functions;
CK_FUNCTION_LIST* g_target = nullptr;
int g_failures = 0;
bool g_locked = false;

int MaxTries() {
    const char* text = getenv("MIRVO_PIN_LIMIT_TRIES");
    int tries = text ? atoi(text) : 3;
    return tries > 0 ? tries : 3;
}

CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG length) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (user == CKU_USER && g_locked) return CKR_PIN_LOCKED;
    CK_RV rv = g_target->C_Login(session, user, pin, length);
    if (user != CKU_USER) return rv;
    if (rv == CKR_PIN_INCORRECT) {
        if (++g_failures >= MaxTries()) {
            g_locked = true;
            return CKR_PIN_LOCKED;
        }
    } else if (rv == CKR_OK) {
        g_failures = 0;
    }
    return rv;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    CK_RV rv = g_target->C_GetTokenInfo(slot, info);
    if (rv != CKR_OK || !info) return rv;
    std::lock_guard<std::mutex> guard(g_lock);
    info->flags &= ~(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
    if (g_locked) info->flags |= CKF_USER_PIN_LOCKED;
    else if (g_failures == MaxTries() - 1) info->flags |= CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW;
    else if (g_failures > 0) info->flags |= CKF_USER_PIN_COUNT_LOW;
    return rv;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_target) {
        void* handle = dlopen(MIRVO_SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL);
        auto get = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
        if (!get || get(&g_target) != CKR_OK) return CKR_GENERAL_ERROR;
        g_functions = *g_target;
        g_functions.C_Login = Login;
        g_functions.C_GetTokenInfo = GetTokenInfo;
    }
    *list = &g_functions;
    return CKR_OK;
}
