/*
 * Creates extra-data slots whose callbacks count references, and attaches objects through them.
 * Each successful AttachRef holds one reference, which the free callback releases with the
 * certificate or key.
 */
#include "ssl/ekey/ExData.h"

namespace {

void RefCountedExFree(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    // A slot that was never set arrives as null and is skipped.
    if (ptr) static_cast<RefCounted*>(ptr)->Release();
}

// X509_dup copies extra data into the copy: the copy needs its own reference.
int RefCountedExDup(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** fromData, int, long, void*) {
    if (fromData && *fromData) static_cast<RefCounted*>(*fromData)->AddRef();
    // Returning 1 tells OpenSSL that the copy succeeded.
    return 1;
}

template <class Set>
bool Attach(Set set, int index, RefCounted* object) {
    // A negative index is what NewRefCountedExIndex returns on failure.
    if (index < 0 || !object) return false;
    // The reference is taken before the set and given back when the set fails.
    object->AddRef();
    if (!set(index, object)) {
        object->Release();
        return false;
    }
    return true;
}

}  // namespace

int NewRefCountedExIndex(int classIndex) {
    return CRYPTO_get_ex_new_index(classIndex, 0, nullptr, nullptr, RefCountedExDup, RefCountedExFree);
}

bool AttachRef(X509* cert, int index, RefCounted* object) {
    return cert && Attach([cert](int i, void* p) { return X509_set_ex_data(cert, i, p) == 1; }, index, object);
}

bool AttachRef(RSA* rsa, int index, RefCounted* object) {
    return rsa && Attach([rsa](int i, void* p) { return RSA_set_ex_data(rsa, i, p) == 1; }, index, object);
}
