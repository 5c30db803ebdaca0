#pragma once
#include <sys/types.h>

#include <string>

// The embedded archive (archive/server.py) as a child process of a benchmark:
// started on a free loopback port, stopped by its process id.
class cArchiveProcess {
public:
    cArchiveProcess() = default;
    ~cArchiveProcess() { Stop(); }
    cArchiveProcess(const cArchiveProcess&) = delete;
    cArchiveProcess& operator=(const cArchiveProcess&) = delete;

    // 'faults' as the server's --faults option takes them (empty: none).
    // False, with the reason in Error(), when it did not come up in time.
    // With 'tls' it serves https; the client must then trust CaFile(). With
    // 'h2' too, it offers HTTP/2 as well (ALPN "h2", else "http/1.1").
    bool Start(const std::string& faults, bool tls = false, bool h2 = false);
    void Stop();

    const std::string& ArchiveUrl() const { return mArchiveUrl; }
    const std::string& TicketImageUrl() const { return mTicketImageUrl; }
    const std::string& ControlUrl() const { return mControlUrl; }
    const std::string& CaFile() const { return mCaFile; }
    const std::string& Error() const { return mError; }

    // GET of a control endpoint ("requests?clear=1"); the body, or empty.
    std::string Control(const std::string& endpoint) const;
    // The number of logged requests, in all or of one kind; -1 if unknown.
    int RequestCount(const std::string& kind = std::string()) const;
    // The connections that brought requests since the log was last cleared.
    int ConnectionCount() const;

private:
    pid_t mPid = -1;
    std::string mFolder;
    std::string mArchiveUrl, mTicketImageUrl, mControlUrl, mCaFile, mError;
};
