#include "ssl/ekey/LoginSecrets.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/TransferContext.h"

void SecretString::Assign(std::string_view text) {
    Wipe();
    // Room first, so the copy never moves the text to a new buffer and leaves the
    // old one behind unwiped.
    m_text.reserve(text.size());
    m_text.assign(text.data(), text.size());
}

void SecretString::Wipe() {
    if (!m_text.empty()) OPENSSL_cleanse(m_text.data(), m_text.size());
    m_text.clear();
}

bool SetSystemPassword(std::string_view text) {
    if (text.size() > kMaxSystemPasswordLength) return false;
    WipeSystemPassword();
    memcpy(g_context.m_systemPassword, text.data(), text.size());
    return true;
}

void WipeSystemPassword() { OPENSSL_cleanse(g_context.m_systemPassword, sizeof g_context.m_systemPassword); }
