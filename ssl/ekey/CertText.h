#pragma once
// Certificate names and times as text, for the log and the certificate choice.
// Text here is UTF-8 (the code page of this platform).
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>

// "/C=CN/O=name/CN=name": each entry's short name (or its dotted object text when
// it has none) and value, in order; empty for an empty name.
std::string X509NameToString(X509_NAME* name);
// The value of the first entry with that NID; empty when there is none.
std::string GetNameEntryByNid(X509_NAME* name, int nid);
// The subject's common name; empty for no certificate.
std::string GetSubjectCommonName(X509* cert);
// Any ASN.1 string type as text; empty when the conversion gives nothing.
std::string Asn1StringToAnsi(ASN1_STRING* s);
// UTF-8 bytes as text of this platform's code page (invalid sequences become
// U+FFFD), optionally without trailing white space (token labels are padded with
// blanks, some with zero bytes, to 32 bytes). Empty for null input.
std::string Utf8ToAnsi(const char* utf8, int length, bool trimTrailingSpace);
// As ASN1_TIME_print writes it ("Jan  2 03:04:05 2025 GMT"); empty for null.
std::string Asn1TimeToString(const ASN1_TIME* time);
