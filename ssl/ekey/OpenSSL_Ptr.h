#pragma once
// Owning pointers to OpenSSL's reference-counted objects (certificates and keys).
// A copy holds a reference of its own (up-ref), a move hands the one reference
// over, and Reset or the destructor gives it back, so no path frees twice.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <utility>

#include "ssl/ekey/RefCounted.h"

template <class T>
struct OpenSSL_Traits;

template <>
struct OpenSSL_Traits<X509> {
    static void UpRef(X509* p) { X509_up_ref(p); }
    static void Free(X509* p) { X509_free(p); }
};

template <>
struct OpenSSL_Traits<EVP_PKEY> {
    static void UpRef(EVP_PKEY* p) { EVP_PKEY_up_ref(p); }
    static void Free(EVP_PKEY* p) { EVP_PKEY_free(p); }
};

template <class T>
class OpenSSL_Ptr {
public:
    OpenSSL_Ptr() = default;
    OpenSSL_Ptr(std::nullptr_t) {}
    // Takes over the caller's reference.
    explicit OpenSSL_Ptr(T* object) : m_ptr(object) {}
    // Adds a reference of its own.
    static OpenSSL_Ptr Share(T* object) {
        if (object) OpenSSL_Traits<T>::UpRef(object);
        return OpenSSL_Ptr(object);
    }
    OpenSSL_Ptr(const OpenSSL_Ptr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) OpenSSL_Traits<T>::UpRef(m_ptr);
    }
    OpenSSL_Ptr(OpenSSL_Ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    OpenSSL_Ptr& operator=(const OpenSSL_Ptr& other) {
        if (this != &other) OpenSSL_Ptr(other).Swap(*this);
        return *this;
    }
    OpenSSL_Ptr& operator=(OpenSSL_Ptr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    ~OpenSSL_Ptr() { Reset(); }

    void Reset() {
        if (T* p = std::exchange(m_ptr, nullptr)) OpenSSL_Traits<T>::Free(p);
    }
    // Hands the reference to the caller.
    T* Release() { return std::exchange(m_ptr, nullptr); }
    void Swap(OpenSSL_Ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }
    T* Get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};
