// Context and Slot of the PKCS#11 wrapper: loading and initialising a module once
// for the process, listing its slots, opening sessions.
#include <openssl/err.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "ssl/ekey/WrapperErrors.h"
#include "ssl/ekey/pkcs11_wrapper.h"

namespace pkcs11 {

using namespace wrapper_error;

#define WRAPPER_ERROR(f, r) PutWrapperError((f), (r), "pkcs11_wrapper", __LINE__)
#define CKRV_ERROR(f, rv) PutCkrvError((f), (rv), "pkcs11_wrapper", __LINE__)

namespace {

// The modules in use, by path. Built on the heap and never destroyed: at exit
// OpenSSL has already cleaned up, and finalising a module from a static
// destructor would run the module's own OpenSSL calls after that.
std::mutex& ModuleLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, RefPtr<Context>>& Modules() {
    static auto* modules = new std::map<std::string, RefPtr<Context>>;
    return *modules;
}

// One module reached by two names (a link) is still one module.
std::string ModuleKey(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

RefPtr<Context> Context::New(const std::string& modulePath) {
    std::lock_guard<std::mutex> guard(ModuleLock());
    const std::string key = ModuleKey(modulePath);
    auto found = Modules().find(key);
    if (found != Modules().end()) return found->second;

    RefPtr<Context> ctx = RefPtr<Context>::Adopt(new (std::nothrow) Context);
    if (!ctx) {
        WRAPPER_ERROR(kContextNew, kCreateContextFailed);
        return nullptr;
    }
    std::string loadError;
    ctx->dso = platform::SharedLibrary::Load(modulePath, &loadError);
    if (!ctx->dso) {
        WRAPPER_ERROR(kContextNew, kLoadFailed);
        ERR_add_error_data(1, modulePath.c_str());
        return nullptr;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(ctx->dso->Symbol("C_GetFunctionList"));
    if (!getFunctionList) {
        WRAPPER_ERROR(kContextNew, kBindFuncFailed);
        return nullptr;
    }
    CK_RV rv = getFunctionList(&ctx->functionList);
    if (rv != CKR_OK || !ctx->functionList) {
        WRAPPER_ERROR(kContextNew, kGetFunctionListFailed);
        CKRV_ERROR(kContextNew, rv);
        return nullptr;
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    // Some modules (SoftHSM among them) leave entries of their own on OpenSSL's
    // error queue while initialising: drop those, keep the caller's.
    ERR_set_mark();
    rv = ctx->functionList->C_Initialize(&args);
    ERR_pop_to_mark();
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        WRAPPER_ERROR(kContextNew, kInitializeFailed);
        CKRV_ERROR(kContextNew, rv);
        ctx->functionList = nullptr;
        return nullptr;
    }
    // A module that someone else in the process initialised is not ours to finalise.
    ctx->initializedByUs = (rv == CKR_OK);
    ctx->modulePath = modulePath;
    Modules()[key] = ctx;
    return ctx;
}

Context::~Context() {
    if (functionList && initializedByUs) {
        CK_RV rv = functionList->C_Finalize(nullptr);
        if (rv != CKR_OK) {
            WRAPPER_ERROR(kContextDestroy, kFinalizeFailed);
            CKRV_ERROR(kContextDestroy, rv);
        }
    }
}

void ReleaseModules() {
    std::map<std::string, RefPtr<Context>> released;
    {
        std::lock_guard<std::mutex> guard(ModuleLock());
        released.swap(Modules());
    }
    // The references drop here, outside the lock (a destructor takes it).
}

bool Context::InitSlots(bool refresh) {
    std::lock_guard<std::mutex> guard(slotLock);
    if (!functionList) {
        WRAPPER_ERROR(kContextInitSlots, kContextNotInitialized);
        return false;
    }
    if (slotCount >= 0 && !refresh) return true;
    std::vector<CK_SLOT_ID> ids;
    CK_RV rv;
    // A token plugged in between the two calls makes the list grow: ask again.
    do {
        CK_ULONG count = 0;
        rv = functionList->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK) break;
        ids.resize(count);
        if (count == 0) break;
        rv = functionList->C_GetSlotList(CK_TRUE, ids.data(), &count);
        if (rv == CKR_OK) ids.resize(count);
    } while (rv == CKR_BUFFER_TOO_SMALL);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kContextInitSlots, kGetSlotListFailed);
        CKRV_ERROR(kContextInitSlots, rv);
        slotCount = -1;
        slotIds.clear();
        return false;
    }
    slotIds = std::move(ids);
    slotCount = static_cast<int>(slotIds.size());
    return true;
}

int Context::GetSlotCount() {
    InitSlots();
    std::lock_guard<std::mutex> guard(slotLock);
    return slotCount;
}

RefPtr<Slot> Context::GetSlot(int index) {
    std::lock_guard<std::mutex> guard(slotLock);
    if (index < 0 || index >= slotCount) return nullptr;
    return MakeRef<Slot>(slotIds[static_cast<size_t>(index)], RefPtr<Context>::Share(this));
}

bool Slot::GetTokenInfo(CK_TOKEN_INFO* info) {
    if (!info) {
        WRAPPER_ERROR(kSlotGetTokenInfo, kNullParameter);
        return false;
    }
    CK_RV rv = Functions()->C_GetTokenInfo(slotId, info);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSlotGetTokenInfo, kGetTokenInfoFailed);
        CKRV_ERROR(kSlotGetTokenInfo, rv);
        return false;
    }
    return true;
}

RefPtr<Session> Slot::NewSession(bool readOnly) {
    CK_FLAGS flags = CKF_SERIAL_SESSION | (readOnly ? 0 : CKF_RW_SESSION);
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    CK_RV rv = Functions()->C_OpenSession(slotId, flags, nullptr, nullptr, &handle);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSlotNewSession, kOpenSessionFailed);
        CKRV_ERROR(kSlotNewSession, rv);
        return nullptr;
    }
    return MakeRef<Session>(handle, RefPtr<Slot>::Share(this));
}

}  // namespace pkcs11
