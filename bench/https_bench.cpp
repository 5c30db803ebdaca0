// What a request costs over https against the embedded archive (a child
// process serving TLS with a certificate made at start), by how it gets its
// connection: a kept-alive one of the pool, a new one that resumes the
// pool's TLS session, or a new one with a full handshake; and the same over
// plain http for reference. The answer is the same small page each time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ArchiveProcess.h"
#include "core/HttpClient.h"

namespace {

enum eConnection { kKeptAlive, kNewResumed, kNewFull };

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The client trusts the system's certificates and the archive's, so that
// the store read for a connection is as large as it is in use (Debian's
// bundle: some 140 certificates).
// The file goes with the program.
struct tBundleFile {
    std::string mPath = "/tmp/tapehound-https-bench-" + std::to_string(getpid()) + ".pem";
    ~tBundleFile() { unlink(mPath.c_str()); }
};

bool TrustTheArchive(const cArchiveProcess& archive) {
    static const tBundleFile sBundle;
    std::ofstream out(sBundle.mPath, std::ios::binary | std::ios::trunc);
    out << ReadWhole("/etc/ssl/certs/ca-certificates.crt") << ReadWhole(archive.CaFile());
    out.close();
    return out && nHttp::TrustOnlyCertificatesForTests(sBundle.mPath);
}

cArchiveProcess& Archive(bool tls) {
    static cArchiveProcess sHttp;
    static cArchiveProcess sHttps;
    cArchiveProcess& archive = tls ? sHttps : sHttp;
    if (archive.ArchiveUrl().empty() && archive.Start(std::string(), tls) && tls && !TrustTheArchive(archive))
        archive.Stop();
    return archive;
}

void BM_Request(benchmark::State& state, bool tls, eConnection connection) {
    cArchiveProcess& archive = Archive(tls);
    if (archive.ArchiveUrl().empty()) {
        state.SkipWithError(("no archive: " + archive.Error()).c_str());
        return;
    }
    nHttp::cConnectionPool pool;
    nHttp::tRequest request;
    request.mUrl = archive.ArchiveUrl() + "/_blob?size=2000";
    request.mAgent = "Https Bench";
    request.mPool = connection == kNewFull ? nullptr : &pool;
    // The first answer gives the pool its connection and its session.
    if (nHttp::Get(request).mResult != nHttp::kResultOk) {
        state.SkipWithError("the first request failed");
        return;
    }
    // An answer left after its headers leaves its connection closed: the
    // next request of the pool opens a new one.
    request.mReadBody = connection != kNewResumed;
    archive.Control("requests?clear=1");
    for (auto _ : state) {
        if (nHttp::Get(request).mResult != nHttp::kResultOk) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    // Which share of the requests came on a connection that resumed a
    // session, from the archive's log.
    const std::string log = archive.Control("requests?clear=1");
    size_t resumed = 0, requests = 0;
    for (size_t at = log.find("\"tls_resumed\": "); at != std::string::npos;
         at = log.find("\"tls_resumed\": ", at + 1)) {
        ++requests;
        resumed += log.compare(at + 15, 4, "true") == 0;
    }
    if (tls && requests > 0) state.counters["resumed"] = static_cast<double>(resumed) / requests;
}

BENCHMARK_CAPTURE(BM_Request, https_kept_alive, true, kKeptAlive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, https_new_resumed, true, kNewResumed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, https_new_full, true, kNewFull)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, http_kept_alive, false, kKeptAlive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, http_new, false, kNewFull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
