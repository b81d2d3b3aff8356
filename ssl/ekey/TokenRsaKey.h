#pragma once
// The private key that OpenSSL sees for a token certificate: an RSA key holding
// only the public modulus and exponent, whose signing goes to the token through a
// replaced RSA method. The object that signs rides in the RSA's extra data.
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/RefCounted.h"

// Takes n and e (freed on failure too). The method is attached before the RSA goes
// into its EVP_PKEY: OpenSSL 3 decides there, once, whether a key's operations go
// to its method, and would otherwise never call the token. Null on failure.
OpenSSL_Ptr<EVP_PKEY> NewTokenRsaKey(const RSA_METHOD* method, BIGNUM* n, BIGNUM* e, int exIndex,
                                     RefCounted* owner);

// The object attached at exIndex of the key's RSA, or null.
RefCounted* GetTokenKeyOwner(const RSA* rsa, int exIndex);

// True for an RSA key whose private operations are not OpenSSL's own (a token
// key): such a key can make PKCS #1 v1.5 signatures only.
bool IsTokenKey(EVP_PKEY* key);

// n and e of the certificate's RSA public key (new BIGNUMs); false when the key is
// not RSA.
bool GetRsaPublicNumbers(X509* cert, BIGNUM** n, BIGNUM** e);
