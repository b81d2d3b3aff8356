#pragma once
// Reference-counted objects riding in OpenSSL extra-data slots: a certificate
// carries the token object it came from, an RSA key the token key that signs
// for it. Each attachment holds one reference; OpenSSL's free callback releases
// it and its duplicate callback adds one for a copy.
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "ssl/ekey/RefCounted.h"

// A new slot of the class (CRYPTO_EX_INDEX_X509, CRYPTO_EX_INDEX_RSA) whose
// callbacks count references; -1 on failure.
int NewRefCountedExIndex(int classIndex);

// Stores object in the (empty) slot of a new certificate or key with a reference
// of its own; false on failure.
bool AttachRef(X509* cert, int index, RefCounted* object);
bool AttachRef(RSA* rsa, int index, RefCounted* object);
