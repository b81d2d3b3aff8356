#pragma once
// The PKCS#11 wrapper reports failures the way OpenSSL does, on the calling
// thread's error queue, through two error libraries of its own: the wrapper's
// reasons and the CK_RV values of the module calls. Anything that prints OpenSSL
// errors then shows a token failure in the handshake in words.
//
// OpenSSL 3 keeps no function codes: the function's name travels with each error
// (as what ERR_get_error_all reports for func), taken from the table below.
#include <string>

namespace wrapper_error {

// Function codes (shared by both libraries).
enum Function {
    kCertificateCertificate = 1,
    kCertificateGetX509 = 2,
    kContextDestroy = 3,
    kContextGetCryptokiInfo = 4,
    kContextInitSlots = 5,
    kContextNew = 6,
    kKeyDecrypt = 7,
    kKeyEncrypt = 8,
    kKeyGetEvpPkey = 9,
    kKeyKey = 10,
    kKeySign = 11,
    kKeyVerify = 12,
    kSessionClose = 13,
    kSessionIsLogin = 14,
    kSessionLogin = 15,
    kSessionLogin2 = 16,
    kSessionRefreshSessionObj = 17,
    kSessionObjGetAttribute = 18,
    kSlotGetSlotInfo = 19,
    kSlotGetTokenInfo = 20,
    kSlotNewSession = 21,
};

// Reasons of the wrapper library.
enum Reason {
    kContextNotInitialized = 1,
    kDigestTooBig = 2,
    kGetModulusFailed = 3,
    kGetPublicExponentFailed = 4,
    kKeyObjectInvalid = 5,
    kInvalidMessageLength = 6,
    kMallocFailure = 7,
    kCreateContextFailed = 8,
    kNotSupported = 9,
    kNullParameter = 10,
    kNoSession = 11,
    kUnknownAlgorithm = 12,
    kUnknownObjectId = 13,
    kD2iX509Failed = 14,
    kBindFuncFailed = 15,
    kLoadFailed = 16,
    kEvpPkeyNewFailed = 17,
    kCloseSessionFailed = 18,
    kFinalizeFailed = 19,
    kFindObjectsFailed = 20,
    kFindObjectsFinalFailed = 21,
    kFindObjectsInitFailed = 22,
    kGetAttributeValueFailed = 23,
    kGetFunctionListFailed = 24,
    kGetInfoFailed = 25,
    kGetSlotInfoFailed = 26,
    kGetSlotListFailed = 27,
    kGetTokenInfoFailed = 28,
    kInitializeFailed = 29,
    kIsLoginFailed = 30,
    kLoginFailed = 31,
    kLogoutFailed = 32,
    kOpenSessionFailed = 33,
    kSignFailed = 34,
    kSignInitFailed = 35,
};

}  // namespace wrapper_error

// The two library codes, taken from OpenSSL the first time they are needed.
int WrapperErrorLibrary();
int CkrvErrorLibrary();
// The name of a function code ("Session.Login"), or null.
const char* WrapperFunctionName(int function);

// Loads the library names and reason texts once per process; a second call does
// nothing. Unload removes them again (nothing when not loaded).
void LoadWrapperErrorStrings();
void UnloadWrapperErrorStrings();

void PutWrapperError(int function, int reason, const char* file, int line);
// The CK_RV value is the reason; "CK_RV=" and the value as 0x... in lower-case
// hexadecimal go along as the error's data.
void PutCkrvError(int function, unsigned long rv, const char* file, int line);
