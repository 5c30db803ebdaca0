/*
 * Adds the PEM certificate to, or removes it from, the machine's Root store inside a Wine prefix.
 * Both entry points first refuse outside Wine, then turn the PEM into DER and open the store. One
 * adds the certificate with replacement, and the other finds it and deletes it. Each writes the
 * change out with a commit before closing the store, and on failure 'why' gets a message, carrying
 * the GetLastError code for system calls.
 */
#include "RootTrust.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "TestUtil.h"

namespace nTestUtil {

namespace {

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and a real Windows ntdll does not, so its presence
    // decides.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Code(const char* what) {
    // Code must be called right after the failing call, before anything else can change
    // GetLastError.
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// The certificate of a PEM file, DER-encoded.
bool ReadCertificate(const std::string& pemFile, std::vector<BYTE>& der, std::string& why) {
    std::string text;
    if (!ReadFile(pemFile, text) || text.empty()) {
        why = "cannot read the certificate " + pemFile;
        return false;
    }
    DWORD size = 0;
    // A call with a null buffer only reports the size needed, and the second call fills the
    // buffer.
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
        why = "no PEM certificate in " + pemFile;
        return false;
    }
    der.resize(size);
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr)) {
        why = "no PEM certificate in " + pemFile;
        return false;
    }
    // The second resize trims the buffer to the size actually written.
    der.resize(size);
    return true;
}

// The machine's Root store, read and written through the registry.
HCERTSTORE OpenRoot(std::string& why) {
    // The system provider with CERT_SYSTEM_STORE_LOCAL_MACHINE opens the machine-wide "Root" store
    // rather than the user's.
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (root == nullptr) why = Code("opening the machine's Root store");
    return root;
}

// Writes the store's changes to the registry now: the chain engine opens
// its own copy of the store, which reads only what was written.
bool Commit(HCERTSTORE root, std::string& why) {
    if (CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr)) return true;
    why = Code("writing the Root store");
    return false;
}

}  // namespace

bool TrustRootCertificate(const std::string& pemFile, std::string& why) {
    if (!UnderWine()) {
        why = "the archive's certificate is only ever put into a Wine prefix's Root store, never a real Windows's";
        return false;
    }
    std::vector<BYTE> der;
    if (!ReadCertificate(pemFile, der, why)) return false;
    HCERTSTORE root = OpenRoot(why);
    if (root == nullptr) return false;
    bool ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    if (!ok) why = Code("adding the certificate to the Root store");
    // The commit runs only after a successful add, so 'why' keeps the first failure.
    ok = ok && Commit(root, why);
    CertCloseStore(root, 0);
    return ok;
}

bool UntrustRootCertificate(const std::string& pemFile, std::string& why) {
    if (!UnderWine()) {
        why = "the archive's certificate is only ever put into a Wine prefix's Root store, never a real Windows's";
        return false;
    }
    std::vector<BYTE> der;
    if (!ReadCertificate(pemFile, der, why)) return false;
    // A context is needed so the store can be searched for the same certificate.
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (certificate == nullptr) {
        why = Code("reading the certificate");
        return false;
    }
    HCERTSTORE root = OpenRoot(why);
    bool ok = root != nullptr;
    if (ok) {
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
        // The delete frees the context it is given.
        if (found != nullptr && !CertDeleteCertificateFromStore(found)) {
            why = Code("taking the certificate out of the Root store");
            ok = false;
        }
        ok = ok && Commit(root, why);
        CertCloseStore(root, 0);
    }
    // The context made above is freed on every path once it exists, including when the store
    // failed to open.
    CertFreeCertificateContext(certificate);
    return ok;
}

}  // namespace nTestUtil
