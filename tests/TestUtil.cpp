#include "TestUtil.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace nTestUtil {

namespace {
std::mutex sLogMutex;
}

cTempDir::cTempDir() {
    static std::atomic<int> sCounter{0};
    std::random_device rd;
    std::ostringstream name;
    name << "tapehound-test-" << rd() << "-" << sCounter++;
    fs::path p = fs::temp_directory_path() / name.str();
    fs::create_directories(p);
    mPath = p.string();
}

cTempDir::~cTempDir() {
    std::error_code ec;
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
    for (const auto& entry : fs::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
    return names;
}

cLogCapture::cLogCapture() {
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
