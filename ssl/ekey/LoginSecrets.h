#pragma once
// The token PIN and the system password stay in memory after the first login, so
// that a reconnect can log in again without asking. They are wiped when replaced
// and at exit, and never written to a log.
#include <string>
#include <string_view>

class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) { Assign(text); }
    ~SecretString() { Wipe(); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;

    // Wipes the old text before taking the new one.
    void Assign(std::string_view text);
    void Wipe();
    const std::string& Get() const { return m_text; }
    bool Empty() const { return m_text.empty(); }

private:
    std::string m_text;
};

// The largest system password: the connect request carries it in 16 bytes with a
// terminating zero.
constexpr size_t kMaxSystemPasswordLength = 15;

// Stores the system password in the engine for the connect request, wiping the
// one before; false (nothing changed) when it is longer than 15 bytes.
bool SetSystemPassword(std::string_view text);
// Wipes the engine's system password (at exit).
void WipeSystemPassword();
