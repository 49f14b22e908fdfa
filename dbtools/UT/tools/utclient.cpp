#include "utclient.h"

#include "kqz/dos_proc.h"
#include "kqzcmn.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kOpenTries = 400;
constexpr ULONG kOpenRetryMs = 25;
constexpr ULONG kNothingLeft = 20000;
} // namespace

UtClient::~UtClient()
{
    Close();
}

APIRET UtClient::Open(const std::string &subserver)
{
    char name[ISO_NAME_LEN] = {};
    CmnGenerateRandomString(name, sizeof name);
    APIRET rc = IsoConnect(name, &conn_);
    if (rc != NO_ERROR)
        return rc;
    rc = ISO_RC_STARTING;
    for (int i = 0; i < kOpenTries && (rc == ISO_RC_STARTING || rc == ISO_RC_NOT_IN_TABLE); ++i) {
        char target[ISO_NAME_LEN] = {};
        std::strncpy(target, subserver.c_str(), sizeof target - 1);
        rc = IsoInitClient2(conn_, target, nullptr, 1, 0, 0, &session_, ISO_PRIORITY_NONE, 5000);
        if (rc == ISO_RC_STARTING || rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(kOpenRetryMs);
    }
    return rc;
}

APIRET UtClient::Send(const UTILISOMSG &request)
{
    void *m = nullptr;
    APIRET rc = UtilBuildIsoMsg(session_, &request, &m);
    return rc == NO_ERROR ? UtilSendIsoMsg(session_, m) : rc;
}

APIRET UtClient::Request(const UTILISOMSG &request, UTILISOMSG &reply, ULONG timeout_ms)
{
    APIRET rc = Send(request);
    return rc == NO_ERROR ? UtilReceiveIsoMsg(session_, timeout_ms, &reply, nullptr) : rc;
}

APIRET UtClient::Command(uint16_t type, const std::string &line, UTILISOMSG &reply)
{
    UTILISOMSG req{};
    req.usType = type;
    std::memcpy(req.achCommand, line.data(), std::min<std::size_t>(line.size(), UTIL_CMDLINE_LEN));
    return Request(req, reply);
}

void UtClient::Close()
{
    if (session_)
        IsoEndClient(conn_, session_);
    session_ = nullptr;
    if (conn_)
        IsoDisconnect(conn_);
    conn_ = nullptr;
}

ULONG UtClient::ExitCodeOf(const UTILISOMSG &reply)
{
    if (reply.ulReturnCode != 0)
        return reply.ulReturnCode;
    if (reply.ulValue == 1)
        return kNothingLeft;
    return reply.usCount ? kNothingLeft + reply.usCount : 0;
}
