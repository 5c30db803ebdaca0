#pragma once
#include <curl/curl.h>

#include <string>

// The certificates that curl's https connections verify servers against,
// read once and shared by every connection of the process. Left to curl,
// every new connection reads and parses the whole certificate bundle again
// (its own cache of it lives in a multi handle, and each pooled connection
// has a multi handle of its own): some 20 ms of processor time each with
// Debian's bundle. Verification itself stays curl's and on.
namespace nCurlTrust {

// Sets the handle up to verify against the shared certificates. Where curl's
// TLS library is not OpenSSL (the store cannot be handed over), curl reads
// the certificates itself, as before.
void Apply(CURL* easy);

// Trust the certificates of this PEM file instead of the system's; empty:
// the system's again (for tests only, see nHttp::TrustOnlyCertificatesForTests).
void TrustOnly(const std::string& pemFile);

}  // namespace nCurlTrust
