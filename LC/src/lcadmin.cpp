// The two administration requests that either add their order to the open
// request or, asked to send now, finish the request themselves: commit, send,
// wait for the response, examine every reply and free the response.
#include "kqzllcodes.h"
#include "lcext.h"
#include "lcordint.h"

#include <cstdlib>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

constexpr const char *kNoText = "";
constexpr const char *kCurrent = "CURRENT";
constexpr size_t kWorkstationLength = 17;
constexpr uint16_t kActiveUsersQuery = 31;

// Library codes that report a condition, not a failure, of an order.
bool Acceptable(int32_t lLibraryCode)
{
    return lLibraryCode == 0 || lLibraryCode == LS_RC_NOT_RUN || lLibraryCode == LS_RC_BATCH_FAILED ||
           lLibraryCode == LS_RC_DOOMED;
}

// The response of a request sent now; freed on every way out.
class SentRequest {
public:
    explicit SentRequest(LIBSESSION *s) : session_(s) {}
    ~SentRequest()
    {
        if (response_)
            ext::FreeResponse(session_, response_);
    }
    SentRequest(const SentRequest &) = delete;
    SentRequest &operator=(const SentRequest &) = delete;

    // Commits, sends and waits; *pcOrders receives the orders sent.
    uint16_t Send(uint16_t *pcOrders)
    {
        if (const uint16_t rc = LibEndTransaction(session_, LC_END_COMMIT))
            return rc;
        *pcOrders = OrderCount(session_);
        ULONG request = 0;
        return SendAndWait(session_, LC_RESPONSE_WAIT_MS, &response_, &request);
    }
    const LSTELEMHANDLE *Response() const { return response_; }
    // Frees the response now: 0 or the code of freeing it.
    uint16_t Free()
    {
        LSTELEMHANDLE *r = response_;
        response_ = nullptr;
        return r ? ext::FreeResponse(session_, r) : 0;
    }

private:
    LIBSESSION *session_;
    LSTELEMHANDLE *response_ = nullptr;
};

// Reads reply i with its codes. A response without a connect reply has no
// reply 0, which is no failure here. Sets *pfStop with the failing reply's
// codes when its library code is a failure.
uint16_t ExamineReply(const LSTELEMHANDLE *response, int16_t i, uint16_t *pusReplyCode, int32_t *plSQLCode,
                      bool *pfStop, int32_t *plLibraryCode)
{
    uint16_t code = 0;
    int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
    const uint16_t rc = LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr);
    if (i == 0 && rc == LCERR_NO_CONNECT_REPLY)
        return 0;
    if (rc)
        return rc;
    if (!Acceptable(lib)) {
        *pusReplyCode = code;
        *plSQLCode = sql;
        *plLibraryCode = lib;
        *pfStop = true;
    }
    return 0;
}

} // namespace

extern "C" {

KQZAPI uint16_t LibDisconnectPatron(PLIBSESSION session, const char *patron, const char *workstation, uint32_t fSendNow,
                                    uint16_t *pusReplyCode, int32_t *plSQLCode)
{
    KQZ_CHECK(LibValidateSession(session));
    if (patron && !GivenWithin(patron, kNameLength))
        return LCERR_INVALID_PARM1;
    if (workstation && !GivenWithin(workstation, kWorkstationLength))
        return LCERR_INVALID_PARM2;
    if (patron && std::strcmp(patron, kCurrent) == 0)
        patron = SessionPatron(session);
    if (workstation && std::strcmp(workstation, kCurrent) == 0)
        workstation = SessionWorkstation(session);
    KQZ_CHECK(ProcessOrderArgs(session, Order(OrderCode::kLogoffPatron), YesNo(patron != nullptr),
                               patron ? patron : kNoText, YesNo(workstation != nullptr),
                               workstation ? workstation : kNoText));
    if (fSendNow != 1)
        return 0;
    uint16_t usReply = 0;
    int32_t lSql = 0;
    SentRequest sent(session);
    uint16_t cOrders = 0;
    KQZ_CHECK(sent.Send(&cOrders));
    if (pusReplyCode)
        *pusReplyCode = 0;
    for (int16_t i = 0; i <= static_cast<int16_t>(cOrders); ++i) {
        bool stop = false;
        int32_t lib = 0;
        KQZ_CHECK(ExamineReply(sent.Response(), i, &usReply, &lSql, &stop, &lib));
        if (stop) {
            if (pusReplyCode)
                *pusReplyCode = usReply;
            if (plSQLCode)
                *plSQLCode = lSql;
            return static_cast<uint16_t>(lib);
        }
    }
    return sent.Free();
}

KQZAPI uint16_t LibGetConfigTicket(PLIBSESSION session)
{
    KQZ_CHECK(LibValidateSession(session));
    return ProcessOrderArgs(session, Order(OrderCode::kConfigTicket));
}

KQZAPI uint16_t LibQueryActiveUsers(PLIBSESSION session, uint32_t ulMaxRows, uint32_t fDec, uint32_t fSendNow,
                                    uint16_t *pusReplyCode, int32_t *plSQLCode, uint16_t *pusNumRows, void **ppRows)
{
    if (!ppRows)
        return LCERR_INVALID_PARM8;
    *ppRows = nullptr;
    if (pusReplyCode)
        *pusReplyCode = 0;
    if (plSQLCode)
        *plSQLCode = 0;
    if (pusNumRows)
        *pusNumRows = 0;
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibStatQuery(session, kActiveUsersQuery, ulMaxRows, fDec, 0, 0, nullptr));
    if (fSendNow != 1)
        return 0;
    SentRequest sent(session);
    uint16_t cOrders = 0;
    KQZ_CHECK(sent.Send(&cOrders));
    // The query is the order before the commit.
    const int16_t queryReply = static_cast<int16_t>(cOrders - 1);
    void *rows = nullptr;
    uint16_t cRowsCopied = 0;
    auto fail = [&](uint16_t code, uint16_t usReply, int32_t lSql) {
        std::free(rows);
        if (pusReplyCode)
            *pusReplyCode = usReply;
        if (plSQLCode)
            *plSQLCode = lSql;
        return code;
    };
    for (int16_t i = 0; i <= static_cast<int16_t>(cOrders); ++i) {
        if (i != queryReply) {
            bool stop = false;
            int32_t lib = 0;
            uint16_t usReply = 0;
            int32_t lSql = 0;
            if (const uint16_t rc = ExamineReply(sent.Response(), i, &usReply, &lSql, &stop, &lib))
                return fail(rc, 0, 0);
            if (stop)
                return fail(static_cast<uint16_t>(lib), usReply, lSql);
            continue;
        }
        int32_t lib = 0, sql = 0;
        uint16_t cColumns = 0, cbRow = 0, cRows = 0;
        const void *columns = nullptr, *rowArea = nullptr;
        const uint16_t rc = LibGetQueryReplyInfo(sent.Response(), i, &lib, &sql, 0, nullptr, &cColumns, &columns,
                                                 &cbRow, &cRows, &rowArea);
        if (rc == LCERR_QUERY_FAILED && Acceptable(lib))
            continue; // a condition of the query: no rows to give
        if (rc == LCERR_QUERY_FAILED)
            return fail(static_cast<uint16_t>(lib), Order(OrderCode::kStaticQuery), sql);
        if (rc)
            return fail(rc, 0, 0);
        const size_t cb = static_cast<size_t>(cRows) * cbRow;
        if (cb) {
            rows = std::malloc(cb);
            if (!rows)
                return fail(LCERR_NO_STORAGE, 0, 0);
            std::memcpy(rows, rowArea, cb);
        }
        cRowsCopied = cRows;
    }
    if (const uint16_t rc = sent.Free())
        return fail(rc, 0, 0);
    if (pusNumRows)
        *pusNumRows = cRowsCopied;
    *ppRows = rows;
    return 0;
}

} // extern "C"
