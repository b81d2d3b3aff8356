// The wrapper's two error libraries on OpenSSL's error queue.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "ssl/ekey/WrapperErrors.h"

namespace {

// One entry taken off OpenSSL's error queue, with absent strings kept as empty ones so tests can
// compare them directly.
struct QueuedError {
    unsigned long code = 0;
    std::string function;
    std::string data;
    std::string file;
};

// Pops the oldest error from this thread's queue through ERR_get_error_all. On an empty queue the
// code is 0 and all three strings stay empty.
QueuedError PopError() {
    QueuedError e;
    const char* file = nullptr;
    const char* function = nullptr;
    const char* data = nullptr;
    int line = 0;
    int flags = 0;
    e.code = ERR_get_error_all(&file, &line, &function, &data, &flags);
    e.function = function ? function : "";
    // The data pointer is read as text only when ERR_TXT_STRING is among the flags.
    e.data = data && (flags & ERR_TXT_STRING) ? data : "";
    e.file = file ? file : "";
    return e;
}

class WrapperErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ERR_clear_error();
        // Each test starts with an empty queue and with the wrapper's strings loaded for both
        // libraries.
        LoadWrapperErrorStrings();
    }
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(WrapperErrorsTest, WrongPinReadsAsPinIncorrectFromSessionLogin) {
    PutCkrvError(wrapper_error::kSessionLogin, 0xA0, "pkcs11_wrapper", 42);
    QueuedError e = PopError();
    // The error is filed under the CK_RV library, and its library name, reason text, function and
    // data are then read back.
    EXPECT_EQ(ERR_GET_LIB(e.code), CkrvErrorLibrary());
    EXPECT_STREQ(ERR_lib_error_string(e.code), "orka.pkcs11");
    EXPECT_STREQ(ERR_reason_error_string(e.code), "PIN incorrect");
    EXPECT_EQ(e.function, "Session.Login");
    // The raw CK_RV value is attached as data, written in lowercase hex.
    EXPECT_EQ(e.data, "CK_RV=0xa0");
    EXPECT_EQ(e.file, "pkcs11_wrapper");
}

TEST_F(WrapperErrorsTest, WrapperReasonsAndCkrvTextsAreLoaded) {
    struct Case {
        bool ckrv;
        int function;
        unsigned long reason;
        const char* library;
        const char* function_name;
        const char* text;
    } const cases[] = {
        {false, wrapper_error::kKeySign, wrapper_error::kDigestTooBig, "orka.pkcs11_wrapper", "Key.Sign",
         "Digest too big"},
        {false, wrapper_error::kContextNew, wrapper_error::kLoadFailed, "orka.pkcs11_wrapper", "Context.New",
         "DSO_load failed"},
        {false, wrapper_error::kSlotNewSession, wrapper_error::kSignInitFailed, "orka.pkcs11_wrapper",
         "Slot.NewSession", "C_SignInit failed"},
        {true, wrapper_error::kContextDestroy, 0xA, "orka.pkcs11", "Context.~Context", "Cannott lock"},
        {true, wrapper_error::kSessionLogin2, 0xA4, "orka.pkcs11", "Session.Login", "PIN locked"},
        {true, wrapper_error::kSessionIsLogin, 0x191, "orka.pkcs11", "Session.IsLogin",
         "Cryptoki already initialized"},
        {true, wrapper_error::kKeySign, 0x1A1, "orka.pkcs11", "Key.Sign", "Mutex not locked"},
    };
    // Each case pushes one error through the Put function for its library and pops it at once, so
    // the queue never holds more than one entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ckrv) PutCkrvError(c.function, c.reason, "pkcs11_wrapper", 1);
        else PutWrapperError(c.function, static_cast<int>(c.reason), "pkcs11_wrapper", 1);
        QueuedError e = PopError();
        EXPECT_STREQ(ERR_lib_error_string(e.code), c.library);
        EXPECT_STREQ(ERR_reason_error_string(e.code), c.text);
        EXPECT_EQ(e.function, c.function_name);
    }
    // The two libraries need different numbers, since ERR_lib_error_string tells them apart by
    // that number alone.
    EXPECT_NE(WrapperErrorLibrary(), CkrvErrorLibrary());
}

TEST_F(WrapperErrorsTest, LoadingTwiceLoadsOnceAndUnloadWithoutLoadDoesNothing) {
    // SetUp has already loaded the strings, and this second load must leave the texts working.
    LoadWrapperErrorStrings();   // second load in this process
    PutWrapperError(wrapper_error::kSessionLogin, wrapper_error::kLoginFailed, "pkcs11_wrapper", 1);
    unsigned long code = PopError().code;
    EXPECT_STREQ(ERR_reason_error_string(code), "C_Login failed");

    // After unload, the code popped earlier no longer resolves to a library or a reason string.
    UnloadWrapperErrorStrings();
    EXPECT_EQ(ERR_reason_error_string(code), nullptr);
    EXPECT_EQ(ERR_lib_error_string(code), nullptr);
    UnloadWrapperErrorStrings();   // not loaded: nothing happens
    // Reloading restores the texts for a code popped before the unload, so the library number
    // stays the same across loads.
    LoadWrapperErrorStrings();
    EXPECT_STREQ(ERR_reason_error_string(code), "C_Login failed");
}

}  // namespace
