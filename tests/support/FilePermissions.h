#pragma once
// File permissions as an ordinary account meets them, for the calling thread, even
// when the tests run as root: root's right to read and write any file, to search
// any folder and to act as any file's owner (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER) is taken out of the thread's effective set for the object's
// lifetime and put back when it goes. A thread that has none of them to start
// with is left as it is. Only the calling thread is concerned: Linux keeps the
// effective capabilities per thread.
namespace testing_support {

class OrdinaryFilePermissions {
public:
    OrdinaryFilePermissions();
    ~OrdinaryFilePermissions();
    OrdinaryFilePermissions(const OrdinaryFilePermissions&) = delete;
    OrdinaryFilePermissions& operator=(const OrdinaryFilePermissions&) = delete;

    // False when the thread may still be checked more leniently than an ordinary
    // account (the capabilities could not be dropped).
    bool Holds() const { return m_holds; }

private:
    bool m_holds = false;
    bool m_dropped = false;
    unsigned m_effective[2] = {};
};

}  // namespace testing_support
