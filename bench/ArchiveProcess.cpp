#include "ArchiveProcess.h"

#include <cstdlib>
#include <fstream>

#include "core/HttpClient.h"

namespace {

// The string value of "key" in the server's one-line JSON, which holds only
// plain addresses.
std::string JsonString(const std::string& json, const std::string& key) {
    const std::string open = "\"" + key + "\": \"";
    const size_t start = json.find(open);
    if (start == std::string::npos) return std::string();
    const size_t from = start + open.size();
    const size_t end = json.find('"', from);
    return end == std::string::npos ? std::string() : json.substr(from, end - from);
}

int JsonInt(const std::string& json, const std::string& key) {
    const std::string open = "\"" + key + "\": ";
    const size_t start = json.find(open);
    if (start == std::string::npos) return -1;
    return std::atoi(json.c_str() + start + open.size());
}

}  // namespace

bool cArchiveProcess::TakeReadyLine(const std::string& line, const std::string& logFile) {
    mArchiveUrl = JsonString(line, "archive_url");
    mTicketImageUrl = JsonString(line, "ticket_image_url");
    mControlUrl = JsonString(line, "control_url");
    mCaFile = JsonString(line, "ca_file");
    if (!mArchiveUrl.empty() && !mControlUrl.empty()) return true;
    mError = "the archive did not come up (see " + logFile + ")";
    return false;
}

bool cArchiveProcess::Attach(const std::string& readyFile) {
    Stop();
    std::ifstream in(readyFile);
    std::string line;
    if (!in || !std::getline(in, line)) {
        mError = "no ready file " + readyFile;
        return false;
    }
    return TakeReadyLine(line, "the server.log beside " + readyFile);
}

std::string cArchiveProcess::Control(const std::string& endpoint) const {
    nHttp::tRequest request;
    request.mUrl = mControlUrl + "/" + endpoint;
    request.mAgent = "Tapehound Bench";
    const nHttp::tResponse response = nHttp::Get(request);
    return response.mResult == nHttp::kResultOk ? response.mBody : std::string();
}

int cArchiveProcess::ConnectionCount() const {
    const std::string log = Control("requests");
    return log.empty() ? -1 : JsonInt(log, "connections");
}

int cArchiveProcess::RequestCount(const std::string& kind) const {
    const std::string log = Control("requests");
    if (log.empty()) return -1;
    if (kind.empty()) return JsonInt(log, "total");
    // The counts per kind come first; a kind not yet seen is absent.
    const size_t counts = log.find("\"counts\"");
    const size_t end = log.find('}', counts);
    if (counts == std::string::npos || end == std::string::npos) return -1;
    const int count = JsonInt(log.substr(counts, end - counts), kind);
    return count < 0 ? 0 : count;
}
