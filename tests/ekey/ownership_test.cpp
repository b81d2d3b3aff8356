// Ownership types of the key code: counts, copies, moves and release, watched
// through an object whose destruction the test sees.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <thread>

#include "ssl/ekey/ExData.h"
#include "ssl/ekey/KeyProvider.h"
#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/ScopeGuard.h"

namespace {

class Probe : public RefCounted {
public:
    explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}

private:
    ~Probe() override { *m_destroyed = true; }
    bool* m_destroyed;
};

// A certificate whose freeing the test can see: the probe rides in its extra data.
X509* WatchedX509(bool* freed) {
    static const int index = NewRefCountedExIndex(CRYPTO_EX_INDEX_X509);
    X509* cert = X509_new();
    RefPtr<Probe> probe = MakeRef<Probe>(freed);
    EXPECT_TRUE(AttachRef(cert, index, probe.Get()));
    return cert;
}

TEST(RefPtrTest, CopiesShareAndLastReleaseDestroys) {
    bool destroyed = false;
    {
        RefPtr<Probe> a = MakeRef<Probe>(&destroyed);
        EXPECT_EQ(a->RefCount(), 1);
        RefPtr<Probe> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        RefPtr<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->RefCount(), 2);
        c = c;   // self-assignment keeps the reference
        EXPECT_EQ(a->RefCount(), 2);
        a.Reset();
        EXPECT_FALSE(a);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(OpenSslPtrTest, CopyUpRefsMoveHandsOverAndLastResetFrees) {
    bool freed = false;
    OpenSSL_Ptr<X509> a(WatchedX509(&freed));
    {
        OpenSSL_Ptr<X509> copy(a);
        OpenSSL_Ptr<X509> assigned;
        assigned = a;
        assigned = assigned;   // self-assignment: nothing happens
        OpenSSL_Ptr<X509> moved(std::move(copy));
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.Get(), a.Get());
        OpenSSL_Ptr<X509> moveAssigned;
        moveAssigned = std::move(moved);
        EXPECT_FALSE(moved);
    }
    EXPECT_FALSE(freed);   // the copies gave back only their own references
    OpenSSL_Ptr<X509> other(X509_new());
    other = a;             // frees what it held, shares a
    a.Reset();
    EXPECT_FALSE(freed);
    other.Reset();
    EXPECT_TRUE(freed);
}

TEST(KeyCertPairTest, HoldsProviderAndCertificate) {
    class NullProvider : public KeyProvider {
    public:
        NullProvider() : KeyProvider("label") {}
        bool Login(const OpenSSL_Ptr<X509>&, const std::string&) override { return false; }
        std::vector<OpenSSL_Ptr<X509>> GetCertificates(int) override { return {}; }
        OpenSSL_Ptr<EVP_PKEY> GetPrivateKey(const OpenSSL_Ptr<X509>&) override { return nullptr; }
    };
    bool freed = false;
    RefPtr<KeyProvider> provider = RefPtr<KeyProvider>::Adopt(new NullProvider);
    {
        KeyCertPair pair(provider, OpenSSL_Ptr<X509>(WatchedX509(&freed)));
        EXPECT_EQ(provider->RefCount(), 2);
        std::vector<KeyCertPair> pairs{pair, pair};
        EXPECT_EQ(provider->RefCount(), 4);
        // The base behaviour of a provider.
        EXPECT_TRUE(pair.provider->NeedsPin());
        EXPECT_FALSE(pair.provider->IsLastPinTry());
        EXPECT_FALSE(pair.provider->IsPinLocked());
        EXPECT_TRUE(pair.provider->IsPresent(pair.cert));
        EXPECT_EQ(pair.provider->GetName(), "label");
    }
    EXPECT_EQ(provider->RefCount(), 1);
    EXPECT_TRUE(freed);
}

TEST(ScopeGuardTest, RunsOnceUnlessDismissedAndSwallowsExceptions) {
    int runs = 0;
    {
        ScopeGuard guard([&runs] { ++runs; });
        guard.Execute();
    }
    EXPECT_EQ(runs, 1);
    {
        ScopeGuard guard([&runs] { ++runs; });
        guard.Dismiss();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW({ ScopeGuard guard([] { throw std::runtime_error("clean-up failed"); }); });
    X509* cert = X509_new();
    { ScopeGuard freeCert(X509_free, cert); }   // ASan sees a leak if this did not run
}

TEST(CriticalSectionGuardTest, UnlockReleasesOnceAndTheSectionIsRecursive) {
    platform::CriticalSection cs;
    {
        CriticalSectionGuard outer(cs);
        CriticalSectionGuard inner(cs);   // the same thread enters again
        inner.Unlock();
        inner.Unlock();                   // a second unlock does nothing
    }
    std::thread other([&cs] {
        EXPECT_TRUE(cs.try_lock());
        cs.unlock();
    });
    other.join();
}

}  // namespace
