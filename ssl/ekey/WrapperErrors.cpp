/*
 * Registers the PKCS#11 wrapper's two OpenSSL error libraries and pushes errors onto the calling
 * thread's queue. Both library numbers are taken together, once, the first time either one is
 * needed, so errors can be pushed before any texts are loaded. Loading and unloading the name and
 * reason tables share one mutex and a loaded flag, so repeated calls do nothing. Each error gets
 * its function name from the code table, and a CK_RV error also gets the raw value as text.
 */
#include "ssl/ekey/WrapperErrors.h"

#include <openssl/err.h>

#include <cstdio>
#include <mutex>

namespace {

// Indexed by Function code, so the order must follow the enum. Slot 0 is null because codes start
// at 1; codes 15 and 16 share one name.
const char* const kFunctionNames[] = {
    nullptr,
    "Certificate.Certificate",
    "Certificate.GetX509",
    "Context.~Context",
    "Context.GetCryptokiInfo",
    "Context.InitSlots",
    "Context.New",
    "Key.Decrypt",
    "Key.Encrypt",
    "Key.GetEvpPkey",
    "Key.Key",
    "Key.Sign",
    "Key.Verify",
    "Session.Close",
    "Session.IsLogin",
    "Session.Login",
    "Session.Login",
    "Session.RefreshSessionObj",
    "SessionObj.GetAttribute",
    "Slot.GetSlotInfo",
    "Slot.GetTokenInfo",
    "Slot.NewSession",
};

// Packs only the reason; ERR_load_strings adds the library number when the table is loaded.
#define R(code, text) {ERR_PACK(0, 0, code), text}

// OpenSSL keeps pointers into these tables while they are loaded: they live for
// the process and are not const (loading patches the library into each code).
ERR_STRING_DATA g_wrapperReasons[] = {
    R(1, "Context not initialized"),
    R(2, "Digest too big"),
    R(3, "Get key CKA_MODULUS attribute failed"),
    R(4, "Get key CKA_PUBLIC_EXPONENT attribute failed"),
    R(5, "Key object is invalid"),
    R(6, "Invalid message length"),
    R(7, "Malloc failure"),
    R(8, "Create Context object failed"),
    R(9, "Not supported"),
    R(10, "Parameter can't be NULL"),
    R(11, "No session open"),
    R(12, "Unknown algorithm type"),
    R(13, "Unknown asn1 onject id"),
    R(14, "d2i_X509 failed"),
    R(15, "DSO_bind_func failed"),
    R(16, "DSO_load failed"),
    R(17, "EVP_PKEY_new failed"),
    R(18, "C_CloseSession failed"),
    R(19, "C_Finalize failed"),
    R(20, "C_FindObjects failed"),
    R(21, "C_FindObjectsFinal failed"),
    R(22, "C_FindObjectsInit failed"),
    R(23, "C_GetAttributeValue failed"),
    R(24, "C_GetFunctionList failed"),
    R(25, "C_GetInfo failed"),
    R(26, "C_GetSlotInfo failed"),
    R(27, "C_GetSlotList failed"),
    R(28, "C_GetTokenInfo failed"),
    R(29, "C_Initialize failed"),
    R(30, "C_IsLogin failed"),
    R(31, "C_Login failed"),
    R(32, "C_Logout failed"),
    R(33, "C_OpenSession failed"),
    R(34, "C_Sign failed"),
    R(35, "C_SignInit failed"),
    {0, nullptr},
};

// Keyed by the CK_RV value itself, which is the reason PutCkrvError derives. For example,
// CKR_PIN_INCORRECT (0xA0) shows as "PIN incorrect".
ERR_STRING_DATA g_ckrvReasons[] = {
    R(0x1, "Cancel"),
    R(0x2, "Host memory"),
    R(0x3, "Invalid slot ID"),
    R(0x5, "General Error"),
    R(0x6, "Function failed"),
    R(0x7, "Invalid arguments"),
    R(0x8, "No event"),
    R(0x9, "Need to create threads"),
    R(0xA, "Cannott lock"),
    R(0x10, "Attribute read only"),
    R(0x11, "Attribute sensitive"),
    R(0x12, "Attribute type invalid"),
    R(0x13, "Attribute value invalid"),
    R(0x20, "Data invalid"),
    R(0x21, "Data length out of range"),
    R(0x30, "Device error"),
    R(0x31, "Device memory"),
    R(0x32, "Device removed"),
    R(0x40, "Encrypted data invalid"),
    R(0x41, "Encrypted data length out of range"),
    R(0x50, "Function canceled"),
    R(0x51, "Function not parallel"),
    R(0x54, "Function not supported"),
    R(0x60, "Key handle invalid"),
    R(0x62, "Key size out of range"),
    R(0x63, "Key type inconsistent"),
    R(0x64, "Key not needed"),
    R(0x65, "Key changed"),
    R(0x66, "Key needed"),
    R(0x67, "Key indigestible"),
    R(0x68, "Key function not permitted"),
    R(0x69, "Key not wrappable"),
    R(0x6A, "Key unextractable"),
    R(0x70, "Mechanism invalid"),
    R(0x71, "Mechanism parameter invalid"),
    R(0x82, "Object handle invalid"),
    R(0x90, "Operation active"),
    R(0x91, "Operation not initialized"),
    R(0xA0, "PIN incorrect"),
    R(0xA1, "PIN invalid"),
    R(0xA2, "Invalid PIN length"),
    R(0xA3, "PIN expired"),
    R(0xA4, "PIN locked"),
    R(0xB0, "Session closed"),
    R(0xB1, "Session count"),
    R(0xB3, "Session handle invalid"),
    R(0xB4, "Parallel session not supported"),
    R(0xB5, "Session read only"),
    R(0xB6, "Session exists"),
    R(0xB7, "Read-only session exists"),
    R(0xB8, "Read-write SO session exists"),
    R(0xC0, "Signature invalid"),
    R(0xC1, "Signature length out of range"),
    R(0xD0, "Template incomplete"),
    R(0xD1, "Template inconsistent"),
    R(0xE0, "No PKCS#11 token present"),
    R(0xE1, "Token not recognized"),
    R(0xE2, "Token write protected"),
    R(0xF0, "Unwrapping key handle invalid"),
    R(0xF1, "Unwrapping key size out of range"),
    R(0xF2, "Unwrapping key type inconsistent"),
    R(0x100, "User already logged in"),
    R(0x101, "User not logged in"),
    R(0x102, "User PIN not initialized"),
    R(0x103, "User type invalid"),
    R(0x104, "Another user already logged in"),
    R(0x105, "Too many user types"),
    R(0x110, "Wrapped key invalid"),
    R(0x112, "Wrapped key length out of range"),
    R(0x113, "Wrapping key handle invalid"),
    R(0x114, "Wrapping key size out of range"),
    R(0x115, "Wrapping key type inconsistent"),
    R(0x120, "Random seed not supported"),
    R(0x121, "No random number generator"),
    R(0x130, "Domain parameters invalid"),
    R(0x150, "Buffer too small"),
    R(0x160, "Saved state invalid"),
    R(0x170, "Information sensitive"),
    R(0x180, "State unsaveable"),
    R(0x190, "Cryptoki not initialized"),
    R(0x191, "Cryptoki already initialized"),
    R(0x1A0, "Mutex bad"),
    R(0x1A1, "Mutex not locked"),
    {0, nullptr},
};

#undef R

// Two library names and a zero terminator. They are filled in at load time, because the library
// numbers only exist once they are taken at run time.
ERR_STRING_DATA g_libraryNames[3] = {};

std::once_flag g_librariesTaken;
int g_wrapperLib = 0;
int g_ckrvLib = 0;

void TakeLibraries() {
    // call_once takes both numbers exactly once, even when several threads need them first at the
    // same time.
    std::call_once(g_librariesTaken, [] {
        g_wrapperLib = ERR_get_next_error_library();
        g_ckrvLib = ERR_get_next_error_library();
    });
}

std::mutex g_loadLock;
// Read and written only under g_loadLock.
bool g_loaded = false;

void Put(int lib, int function, int reason, const char* file, int line) {
    // The three calls push an error with file, line and function name attached. The function name
    // is null for an unknown code.
    ERR_new();
    ERR_set_debug(file, line, WrapperFunctionName(function));
    ERR_set_error(lib, reason, nullptr);
}

}  // namespace

int WrapperErrorLibrary() {
    TakeLibraries();
    return g_wrapperLib;
}

int CkrvErrorLibrary() {
    TakeLibraries();
    return g_ckrvLib;
}

const char* WrapperFunctionName(int function) {
    const int count = static_cast<int>(sizeof kFunctionNames / sizeof kFunctionNames[0]);
    // count is 22 here, so code 21 gives "Slot.NewSession", while 0 or 22 give null.
    return function > 0 && function < count ? kFunctionNames[function] : nullptr;
}

void LoadWrapperErrorStrings() {
    std::lock_guard<std::mutex> guard(g_loadLock);
    if (g_loaded) return;
    TakeLibraries();
    g_libraryNames[0] = {ERR_PACK(g_wrapperLib, 0, 0), "orka.pkcs11_wrapper"};
    g_libraryNames[1] = {ERR_PACK(g_ckrvLib, 0, 0), "orka.pkcs11"};
    g_libraryNames[2] = {0, nullptr};
    // The name entries already carry their packed library number, so the library argument is 0.
    ERR_load_strings(0, g_libraryNames);
    ERR_load_strings(g_wrapperLib, g_wrapperReasons);
    ERR_load_strings(g_ckrvLib, g_ckrvReasons);
    g_loaded = true;
}

void UnloadWrapperErrorStrings() {
    std::lock_guard<std::mutex> guard(g_loadLock);
    if (!g_loaded) return;
    // Removes the same tables that loading added.
    ERR_unload_strings(0, g_libraryNames);
    ERR_unload_strings(g_wrapperLib, g_wrapperReasons);
    ERR_unload_strings(g_ckrvLib, g_ckrvReasons);
    g_loaded = false;
}

void PutWrapperError(int function, int reason, const char* file, int line) {
    Put(WrapperErrorLibrary(), function, reason, file, line);
}

void PutCkrvError(int function, unsigned long rv, const char* file, int line) {
    // Masks rv to the reason bits, so the value is looked up in g_ckrvReasons.
    Put(CkrvErrorLibrary(), function, static_cast<int>(rv & ERR_REASON_MASK), file, line);
    // Room for "0x", two hex digits per byte of rv and the terminator; for an 8-byte unsigned long
    // that is 19 bytes, enough for any value.
    char text[2 + 2 * sizeof rv + 1];
    snprintf(text, sizeof text, "0x%lx", rv);
    // Attaches the text to the error that Put just pushed, which is the last one on the queue.
    ERR_add_error_data(2, "CK_RV=", text);
}
