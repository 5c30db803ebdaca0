/*
 * Provides shared test helpers: parallel and time-limited HTTP calls, a self-removing temporary
 * folder, whole-file reads and writes, and capture of log lines. The temporary folder, file
 * helpers and log capture are independent of one another. Log capture goes through a process-wide
 * sink guarded by one file-level mutex.
 */
#include "TestUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace nTestUtil {

std::vector<nHttp::tResponse> GetSideBySide(const std::vector<nHttp::tRequest>& requests) {
    std::vector<nHttp::tResponse> responses(requests.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < requests.size(); ++i)
        threads.emplace_back([&responses, &requests, i] { responses[i] = nHttp::Get(requests[i]); });
    for (std::thread& thread : threads) thread.join();
    return responses;
}

bool FinishesWithin(int seconds, std::function<nHttp::tResponse()> work, nHttp::tResponse& result) {
    struct tState {
        std::mutex mMutex;
        std::condition_variable mDone;
        bool mFinished = false;
        nHttp::tResponse mResponse;
    };
    // The state is shared so a worker that outlives the timeout still has a live mutex and result
    // slot to write into.
    auto state = std::make_shared<tState>();
    std::thread([state, work] {
        nHttp::tResponse response = work();
        std::lock_guard<std::mutex> lock(state->mMutex);
        state->mResponse = std::move(response);
        state->mFinished = true;
        state->mDone.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->mMutex);
    // On timeout the result is left untouched and the detached worker keeps running to its end.
    if (!state->mDone.wait_for(lock, std::chrono::seconds(seconds), [&] { return state->mFinished; })) return false;
    result = state->mResponse;
    return true;
}

namespace {
std::mutex sLogMutex;
}

cTempDir::cTempDir() {
    // A process-wide counter plus a random number give folder names distinct within one process
    // and across processes.
    static std::atomic<int> sCounter{0};
    std::random_device rd;
    std::ostringstream name;
    name << "tapehound-test-" << rd() << "-" << sCounter++;
    fs::path p = fs::temp_directory_path() / name.str();
    // This overload throws when the folder cannot be created.
    fs::create_directories(p);
    mPath = p.string();
}

cTempDir::~cTempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and anything left behind is
    // ignored.
    fs::remove_all(mPath, ec);
}

std::string cTempDir::File(const std::string& name) const { return (fs::path(mPath) / name).string(); }

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return true;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // With error_code, a missing or unreadable folder gives an empty list, and the names come in
    // the iterator's order, which is unspecified.
    for (const auto& entry : fs::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
    return names;
}

cLogCapture::cLogCapture() {
    // The sink captures this, and the destructor removes the sink before mLines is destroyed.
    // Lines from any thread are appended under sLogMutex.
    Log::SetSink([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(sLogMutex);
        mLines.push_back(line);
    });
}

cLogCapture::~cLogCapture() { Log::SetSink(nullptr); }

bool cLogCapture::Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(sLogMutex);
    for (const auto& line : mLines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace nTestUtil
