/*
 * Runs the archive server as a python3 child process and queries it. Start first calls Stop, then
 * makes a private temporary folder. It spawns the server with its output logged there and polls
 * the ready file until the first line names the URLs. Control sends a GET to the control URL, and
 * the two counters parse its requests log. Stop ends the child and removes the folder.
 */
#include "ArchiveProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/HttpClient.h"

extern char** environ;

namespace {

// The string value of "key" in the server's one-line JSON, which holds only
// plain addresses.
std::string JsonString(const std::string& json, const std::string& key) {
    // Matches only the form with one space after the colon, and the value ends at the next quote:
    // for "a": "xyz" it yields xyz. A missing key or a missing closing quote yields an empty
    // string.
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
    // Returns -1 when the key is absent; otherwise atoi reads the digits after the space, giving 0
    // if there are none.
    if (start == std::string::npos) return -1;
    return std::atoi(json.c_str() + start + open.size());
}

}  // namespace

bool cArchiveProcess::Start(const std::string& faults, bool tls, bool h2) {
    Stop();
    // mkdtemp rewrites the Xs in place, so the template must be a writable array.
    char folder[] = "/tmp/tapehound-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        mError = "no temporary folder";
        return false;
    }
    mFolder = folder;
    const std::string ready = mFolder + "/ready.json";
    const std::string log = mFolder + "/server.log";
    std::vector<std::string> args = {"python3",        std::string(TAPEHOUND_SOURCE_DIR) + "/archive/server.py",
                                     "--port",         "0",
                                     "--ready-file",   ready,
                                     "--max-lifetime", "1800"};
    if (tls) args.push_back("--tls");
    if (tls && h2) args.push_back("--h2");
    if (!faults.empty()) {
        args.push_back("--faults");
        args.push_back(faults);
    }
    std::vector<char*> argv;
    // The pointers lead into args, which must outlive the spawn.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opening the log as descriptor 1 before copying it onto 2 sends both output streams of the
    // child to server.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&mPid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports failure as a nonzero error number, not as -1.
    if (spawned != 0) {
        mPid = -1;
        mError = "could not start python3";
        return false;
    }
    // Building the catalogue and starting Python take a couple of seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    // Every 50 ms the ready file is reread until its first line is non-empty, and a non-blocking
    // waitpid reaps a child that died early. On timeout the line stays empty, so the URL check
    // below fails.
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(ready);
        if (in && std::getline(in, line) && !line.empty()) break;
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mPid = -1;
            mError = "the archive exited at start (see " + log + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    mArchiveUrl = JsonString(line, "archive_url");
    mTicketImageUrl = JsonString(line, "ticket_image_url");
    mControlUrl = JsonString(line, "control_url");
    mCaFile = JsonString(line, "ca_file");
    // The picture URL and CA file may be left empty.
    if (mArchiveUrl.empty() || mControlUrl.empty()) {
        mError = "the archive did not come up (see " + log + ")";
        Stop();
        return false;
    }
    return true;
}

void cArchiveProcess::Stop() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status = 0;
        // The blocking wait reaps the child, so Stop returns only after it has exited.
        waitpid(mPid, &status, 0);
        mPid = -1;
    }
    if (!mFolder.empty()) {
        unlink((mFolder + "/ready.json").c_str());
        unlink((mFolder + "/server.log").c_str());
        // rmdir removes only an empty folder.
        rmdir(mFolder.c_str());
        mFolder.clear();
    }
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
