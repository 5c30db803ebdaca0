#pragma once
#include <string>

// The https tests of the Windows client under Wine. WinINet verifies servers
// through the system's certificate chain engine, which trusts the machine's
// Root store and reads it once, when the process first verifies a server; so
// the loopback archive's certificate (made at its start) is trusted for a
// test process by putting it into the Root store of the test Wine prefix
// before that process's first https request, and taken out again after.
// Nothing of this turns verification off: a certificate for another name,
// or one that is not in the store, still fails.
namespace nTestUtil {

// Adds the PEM file's certificate to the local machine's Root store (which
// needs no one to confirm it, unlike the current user's). Only under Wine:
// on a real Windows it refuses, and 'why' says so.
bool TrustRootCertificate(const std::string& pemFile, std::string& why);

// Takes the PEM file's certificate out of that store again if it is there;
// true when it is no longer there. Processes started later no longer trust
// it; this one's chain engine keeps what it read.
bool UntrustRootCertificate(const std::string& pemFile, std::string& why);

}  // namespace nTestUtil
