#pragma once
// Intrusive reference counting for the key code: providers, PKCS#11 wrapper
// objects and key objects are shared between the login (user-interface thread),
// OpenSSL's extra-data slots and the handshake (comm thread), so their counts
// change atomically and the last release destroys the object.
#include <atomic>
#include <utility>

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the object when this was the last reference.
    void Release() const {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
    }
    long RefCount() const { return m_refs.load(std::memory_order_acquire); }

protected:
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<long> m_refs{1};   // a new object starts with one reference
};

// One counted reference to a RefCounted object (or none).
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Takes over a reference the caller owns (a new object's first one).
    static RefPtr Adopt(T* object) {
        RefPtr p;
        p.m_ptr = object;
        return p;
    }
    // Adds a reference of its own.
    static RefPtr Share(T* object) {
        if (object) object->AddRef();
        return Adopt(object);
    }
    RefPtr(const RefPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->AddRef();
    }
    template <class U>
    RefPtr(const RefPtr<U>& other) : m_ptr(other.Get()) {
        if (m_ptr) m_ptr->AddRef();
    }
    RefPtr(RefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~RefPtr() { Reset(); }

    void Reset() {
        if (T* p = std::exchange(m_ptr, nullptr)) p->Release();
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_ptr, nullptr); }
    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args) {
    return RefPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}
