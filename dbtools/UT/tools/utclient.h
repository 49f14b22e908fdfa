// A client of the utilities sub-server: one isolator session to "<server>.REXE" that sends
// requests and waits for their replies (the scripts' statistics cycle and the tests use it).
#ifndef KQZ_UTCLIENT_H
#define KQZ_UTCLIENT_H

#include "kqzutil.h"

#include <string>

class UtClient {
public:
    UtClient() = default;
    ~UtClient();
    UtClient(const UtClient &) = delete;
    UtClient &operator=(const UtClient &) = delete;

    // Connects and opens the session, waiting while the isolator starts the sub-server.
    APIRET Open(const std::string &subserver);
    // Sends one request and waits (at most timeout_ms) for its reply.
    APIRET Request(const UTILISOMSG &request, UTILISOMSG &reply, ULONG timeout_ms = 120000);
    // A command line of type 1 or 5.
    APIRET Command(uint16_t type, const std::string &line, UTILISOMSG &reply);
    // Sends a request that gets no reply (a stop).
    APIRET Send(const UTILISOMSG &request);
    void Close();
    HISO Session() const { return session_; }

    // The database utility program's exit code that a type 6 reply stands for.
    static ULONG ExitCodeOf(const UTILISOMSG &reply);

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

#endif
