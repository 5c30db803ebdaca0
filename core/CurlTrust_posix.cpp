#include "core/CurlTrust_posix.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

namespace nCurlTrust {

namespace {

struct tState {
    std::mutex mMutex;
    bool mChecked = false;
    bool mOpenSsl = false;    // curl's TLS library is OpenSSL: the store can be handed over
    std::string mSystemFile;  // curl's own defaults, as built
    std::string mSystemFolder;
    std::string mOnly;             // a file trusted instead of the system's (tests)
    X509_STORE* mStore = nullptr;  // read from mStoreFrom
    std::string mStoreFrom;
    bool mStoreRead = false;  // mStore (possibly null: unreadable) is for mStoreFrom
};

// Never destroyed: a transfer on another thread may still use it while the
// process ends.
tState& State() {
    static tState* sState = new tState;
    return *sState;
}

void CheckCurl(tState& state) {
    if (state.mChecked) return;
    state.mChecked = true;
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    state.mOpenSsl =
        version != nullptr && version->ssl_version != nullptr && std::strncmp(version->ssl_version, "OpenSSL/", 8) == 0;
#if LIBCURL_VERSION_NUM >= 0x075400
    if (CURL* probe = curl_easy_init()) {
        char* file = nullptr;
        char* folder = nullptr;
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
        curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
        if (file != nullptr) state.mSystemFile = file;
        if (folder != nullptr) state.mSystemFolder = folder;
        curl_easy_cleanup(probe);
    }
#endif
}

// OpenSSL works out a certificate's extensions and digest the first time a
// handshake looks at it, and OpenSSL 3.0 asks whether that is done yet
// without a lock: two first handshakes side by side on a shared store race
// on the same trusted certificate. Worked out here, before any connection
// has the store, they are only read after. (Certificates looked up in the
// system's folder later, which its bundle lacks, are OpenSSL's own affair.)
void FillInCachedDetails(X509_STORE* store) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (certificate != nullptr) X509_check_purpose(certificate, -1, 0);
    }
}

// What curl would read: the trusted file alone, or the system's bundle and
// folder (OpenSSL's own defaults where curl has none). Null when a file
// cannot be read, which fails the handshake as curl itself would.
X509_STORE* ReadStore(const tState& state) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    bool read = true;
    if (!state.mOnly.empty()) {
        read = X509_STORE_load_file(store, state.mOnly.c_str()) == 1;
    } else if (state.mSystemFile.empty() && state.mSystemFolder.empty()) {
        read = X509_STORE_set_default_paths(store) == 1;
    } else {
        if (!state.mSystemFile.empty()) read = X509_STORE_load_file(store, state.mSystemFile.c_str()) == 1;
        // A folder is looked into per certificate, when one is needed.
        if (read && !state.mSystemFolder.empty()) read = X509_STORE_load_path(store, state.mSystemFolder.c_str()) == 1;
    }
    if (!read) {
        X509_STORE_free(store);
        return nullptr;
    }
    // As curl sets them on a store of its own.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    FillInCachedDetails(store);
    return store;
}

// The shared store with a reference for the caller, or null.
X509_STORE* TakeStore() {
    tState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    if (!state.mStoreRead || state.mStoreFrom != state.mOnly) {
        if (state.mStore != nullptr) X509_STORE_free(state.mStore);
        state.mStore = ReadStore(state);
        state.mStoreFrom = state.mOnly;
        state.mStoreRead = true;
    }
    if (state.mStore == nullptr || X509_STORE_up_ref(state.mStore) != 1) return nullptr;
    return state.mStore;
}

// Called by curl for each new TLS connection, after its own set-up of the
// context and before the handshake.
CURLcode OnSslContext(CURL*, void* context, void*) {
    X509_STORE* store = TakeStore();
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(context), store);  // takes our reference
    return CURLE_OK;
}

}  // namespace

void Apply(CURL* easy) {
    tState& state = State();
    std::string only;
    bool openSsl = false;
    {
        std::lock_guard<std::mutex> lock(state.mMutex);
        CheckCurl(state);
        openSsl = state.mOpenSsl;
        only = state.mOnly;
    }
    if (openSsl && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) == CURLE_OK) {
        // curl reads nothing itself; the callback hands over the store.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
        // curl would keep the first connection's store with the multi
        // handle and put it back on that handle's later connections: a
        // pooled connection opened again would miss a change of the
        // trusted file. The store is kept here anyway.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
        return;
    }
    if (!only.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, only.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

void TrustOnly(const std::string& pemFile) {
    tState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mOnly = pemFile;
}

}  // namespace nCurlTrust
