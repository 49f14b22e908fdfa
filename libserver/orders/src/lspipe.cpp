// The order pipeline: a request body split into orders and transaction
// batches, each order checked, run and answered into the reply buffers, and
// the orders behind a failure answered as unfinished.
#include "kqzldb.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "lsint.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::Put16;
using kqz::ls::Put32;

constexpr const char *kSource = "KQZPLLOR";
constexpr uint32_t kMaxOrders = 290;
constexpr uint32_t kUnfinishedSize = 12288;
constexpr uint32_t kUnfinishedLength = 152;
constexpr uint16_t kUnfinishedCode = 1721;
constexpr uint16_t kConnect = 1034, kEndTransaction = 1134, kLogoffPatron = 2196, kFirstWBItem = 2334;

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {}, const std::string &d = {})
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, 2, secondary, s, kSource, line, p(a), p(b), p(c), p(d));
}

uint32_t Now()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Dispatch {
    uint16_t code, reply, length;
};
// Reply code and initial length of every order the pipeline knows.
constexpr Dispatch kTable[] = {
    {1012, 1021, 152}, {1023, 1032, 152}, {1034, 1043, 181}, {1045, 1054, 142}, {1056, 1065, 142}, {1089, 1098, 142},
    {1112, 1121, 142}, {1134, 1143, 142}, {1212, 1221, 142}, {1223, 1232, 142}, {1234, 1243, 142}, {1312, 1321, 142},
    {1323, 1332, 142}, {1345, 1354, 142}, {1356, 1365, 142}, {1367, 1376, 142}, {1412, 1421, 142}, {1423, 1432, 142},
    {1512, 1521, 393}, {1523, 1521, 393}, {1534, 1521, 393}, {1612, 1621, 170}, {1812, 1821, 142}, {1889, 1898, 142},
    {1912, 1921, 144}, {1923, 1932, 144}, {1934, 1943, 144}, {1954, 1945, 144}, {1965, 1956, 142}, {1976, 1967, 142},
    {1987, 1978, 142}, {1998, 1989, 142}, {2012, 2021, 158}, {2023, 2032, 142}, {2034, 2043, 142}, {2112, 2121, 142},
    {2123, 2132, 568}, {2134, 2143, 142}, {2145, 2154, 142}, {2156, 2165, 142}, {2176, 2167, 142}, {2196, 2169, 142},
    {2221, 2212, 142}, {2334, 2343, 142},
};

const Dispatch *Find(uint16_t code)
{
    for (const Dispatch &d : kTable)
        if (d.code == code)
            return &d;
    return nullptr;
}

uint32_t ReplySpace(uint16_t code)
{
    switch (code) {
    case 1012:
    case 1023: return 2152;
    case 1034: return 181;
    case 1356:
    case 1367:
    case 1965:
    case 2123: return 10240;
    case 1512:
    case 1523:
    case 1534: return 801;
    case 1612: return 170;
    case 1721: return 152;
    case 1954: return 144;
    case 2012: return 158;
    default: return 142;
    }
}

struct Slot {
    uint8_t *order;
    uint16_t code;
    uint8_t *reply = nullptr;
    uint32_t replyLength = 0;
};

bool AnyOne(const uint8_t *o, uint32_t len, std::initializer_list<uint32_t> offs)
{
    for (uint32_t off : offs)
        if (off < len && o[off] == '1')
            return true;
    return false;
}

std::string Trimmed(const uint8_t *p, std::size_t width, bool upper = false)
{
    std::string v(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), width));
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    if (upper)
        for (char &c : v)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return v;
}

// The access checks the pipeline runs for one order: 0, 7098 or a refusal.
APIRET AccessChecks(LS_SESSION_DATA *s, const uint8_t *o, uint32_t len, uint16_t code, int32_t *secondary)
{
    const char action = len > 10 ? static_cast<char>(o[10]) : 0;
    char item[17] = {};
    auto itemAt = [&](uint32_t off) {
        if (off + 16 <= len)
            std::memcpy(item, o + off, 16);
        return item;
    };
    auto check = [&](uint16_t what, char act, const char *it, int16_t cls, int32_t x1, int32_t x2, int32_t move,
                     int32_t rep = 0) -> APIRET {
        uint8_t privs[50];
        return LLsCheckAccess(s, it, 0, cls, 0, what, act, 0, nullptr, rep, 0, 0, x1, x2, move, 0, privs, secondary);
    };
    switch (code) {
    case 1012:
    case 1023:
    case 1112:
    case 1134:
    case 1223:
    case 1312:
    case 1367:
    case 2012:
    case 2023:
    case 2334: return 0;
    case 1034:
        if (len > LS_CONN_REP_FLAG && o[LS_CONN_REP_FLAG] == '1' && action == '0') {
            std::memcpy(s->patron.achRepUserName, o + LS_CONN_REP_PATRON, sizeof s->patron.achRepUserName);
            return check(code, action, nullptr, 0, 0, 0, 0, 1);
        }
        return 0;
    case 1045:
    case 1345:
    case 2034: return check(code, action, itemAt(11), 0, 0, 0, 0);
    case 1056: {
        // A patron changing nothing but its own password.
        const bool own = action == '1' && len > 206 && o[93] == '1' &&
                         !AnyOne(o, len, {102, 129, 156, 183, 186, 189, 206}) &&
                         Trimmed(o + 13, 26) == Trimmed(reinterpret_cast<const uint8_t *>(s->patron.szUserName), 26);
        return own ? 0 : check(code, action, nullptr, 0, 0, 0, 0);
    }
    case 1212: {
        APIRET rc = 0;
        if (AnyOne(o, len, {26, 43, 74, 127, 130, 133}))
            rc = check(code, action, itemAt(10), 0, 0, 0, 0);
        if ((rc == 0 || rc == LS_RC_CONDITION) && AnyOne(o, len, {46, 102, 105, 123, 125}))
            rc = check(code, action, itemAt(10), 0, 1, 1, 0);
        return rc;
    }
    case 1234: return check(code, action, itemAt(28), 0, 0, 0, len > 354 && o[354] == '1');
    case 1323: return check(code, action, itemAt(10), 0, 0, 0, 0);
    case 1356: return check(len >= 25 ? Get16(o + 23) : 0, action, nullptr, 0, 0, 0, 0);
    case 1412:
    case 1423: return check(code, action, itemAt(70), 0, 0, 0, 0);
    case 1512:
    case 1523:
    case 1534: return check(code, action, itemAt(28), 0, 0, 0, 0);
    case 1612: return check(code, action, itemAt(27), 0, 0, 0, 0);
    case 1934: return check(code, action, nullptr, 0, 0, action == '1' && AnyOne(o, len, {18, 22, 50, 68, 70}), 0);
    case 1954: {
        const int16_t view = len >= 29 ? static_cast<int16_t>(Get16(o + 27)) : 0;
        APIRET rc = check(code, action, itemAt(11), view, 0, 0, 0);
        if ((rc == 0 || rc == LS_RC_CONDITION) && len >= 33 && Get32(o + 29) == 0)
            rc = check(code, action, itemAt(11), view, 1, 1, 0);
        return rc;
    }
    case 1965: return check(code, action, nullptr, len >= 12 ? static_cast<int16_t>(Get16(o + 10)) : 0, 0, 0, 0);
    case 2134:
        if (len > 37 && o[37] == '1')
            return check(code, action, itemAt(40), 0, 0, 0, 0);
        return check(code, action, nullptr, len >= 40 ? static_cast<int16_t>(Get16(o + 38)) : 0, 0, 0, 0);
    case 2156: return check(code, '0', nullptr, 0, 0, 0, 0);
    case 2176: return check(code, '0', itemAt(10), 0, 0, 0, 0);
    case 2123:
        // One's own privileges need no privilege; another patron's do.
        if (len < 38 || o[11] != '1' ||
            Trimmed(o + 12, 26, true) == Trimmed(reinterpret_cast<const uint8_t *>(s->patron.szUserName), 26, true))
            return 0;
        return check(code, action, nullptr, 0, 0, 0, 0);
    case 2196:
        if (len >= 37 &&
            Trimmed(o + 11, 26, true) == Trimmed(reinterpret_cast<const uint8_t *>(s->patron.szUserName), 26, true))
            return 0;
        return check(code, action, nullptr, 0, 0, 0, 0);
    default: return check(code, action, nullptr, 0, 0, 0, 0);
    }
}

// A session whose workstation entry was taken out of the active-users table
// (an administrator's log off from another session) has no logon any more:
// it runs nothing but a connect from its next request on.
void DropLostLogon(LS_SESSION_DATA *s)
{
    if (!s->fLoggedOn || !s->pActiveUser)
        return;
    if (LLiLockMemoryTable(s, LS_TABLE_ACTVUSER, "Request") != 0)
        return;
    const auto *e = static_cast<const LS_ACTIVE_USER *>(s->pActiveUser);
    const std::string ws = Trimmed(reinterpret_cast<const uint8_t *>(s->patron.szWorkstation), 17);
    bool present = false;
    uint32_t guard = 0;
    for (uint32_t o = e->ulWorkstations; o != 0 && !present && ++guard < 100000;) {
        const auto *w = static_cast<const LS_ACTIVE_WORKSTATION *>(MemPointer(o));
        if (!w)
            break;
        present = Trimmed(reinterpret_cast<const uint8_t *>(w->szName), sizeof w->szName) == ws;
        o = w->ulNext;
    }
    (void)LLiUnlockMemoryTable(s, LS_TABLE_ACTVUSER, "Request");
    if (present)
        return;
    s->fLoggedOn = 0;
    s->pActiveUser = nullptr;
    s->pEvalPrivs = nullptr;
    s->pGroups = nullptr;
    std::memset(s->patron.szUserName, 0, sizeof s->patron.szUserName);
    std::memset(s->patron.abPrivileges, 0, sizeof s->patron.abPrivileges);
    s->patron.lPatronNumber = 0;
}

class Pipeline {
public:
    Pipeline(LS_SESSION_DATA *s, LS_REPLY_BUFFER *list) : s_(s), list_(list) {}
    APIRET Run(uint8_t *body, uint32_t cb);

private:
    LS_REPLY_BUFFER &Current() { return list_[list_[0].cbSize]; }
    uint8_t *WritePos() { return static_cast<uint8_t *>(Current().pBuffer) + (Current().cbSize - Current().cbLeft); }
    APIRET Reserve(uint32_t space)
    {
        void *fresh = nullptr;
        return LLsCheckBuffer(s_, list_, space, 0, &fresh);
    }
    // The end of a request: the current buffer closed.
    APIRET Close(APIRET rc)
    {
        LS_REPLY_BUFFER &c = Current();
        c.cbSize -= std::min(c.cbLeft, c.cbSize);
        c.cbLeft = 0;
        return rc;
    }
    APIRET Unfinished(uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc);
    APIRET Final(uint32_t n, APIRET code);
    APIRET DispatchOne(uint32_t n);
    void MarkEarlier(uint32_t first, uint32_t before);

    LS_SESSION_DATA *s_;
    LS_REPLY_BUFFER *list_;
    std::vector<Slot> slots_;
};

// The reply of an order that was not run because one before it failed.
APIRET Pipeline::Unfinished(uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc)
{
    if (APIRET rc = Reserve(kUnfinishedLength))
        return rc;
    uint8_t *r = WritePos();
    std::memset(r, 0, kUnfinishedLength);
    LsWriteOrderHeader(r, kUnfinishedLength, static_cast<uint16_t>(n), kUnfinishedCode);
    std::memset(r + 10, ' ', 34);
    Put32(r + 92, 7013);
    Put16(r + 142, static_cast<uint16_t>(failedNo));
    Put16(r + 144, failedCode);
    Put32(r + 146, static_cast<uint32_t>(failedRc));
    Put16(r + 150, slots_[n - 1].code);
    slots_[n - 1].reply = r;
    slots_[n - 1].replyLength = kUnfinishedLength;
    Current().cbLeft -= kUnfinishedLength;
    return 0;
}

// A last unfinished reply (7009, 7021) in a sub-message of its own.
APIRET Pipeline::Final(uint32_t n, APIRET code)
{
    const uint32_t cur = list_[0].cbSize;
    (void)Close(0);
    if (cur + 1 >= LS_REPLY_BUFFER_ENTRIES)
        return LS_RC_REPLY_OVERFLOW;
    auto *r =
        static_cast<uint8_t *>(s_->hIsoConnection ? IsoSubAllocMsg(s_->hIsoConnection, kUnfinishedSize) : nullptr);
    if (!r) {
        Report(LS_RC_NO_REPLY_BUFFER, 0, s_, __LINE__, "IsoSubAllocMsg");
        return LS_RC_NO_REPLY_BUFFER;
    }
    std::memset(r, 0, kUnfinishedSize);
    const uint16_t orderCode = n >= 1 && n <= slots_.size() ? slots_[n - 1].code : 0;
    LsWriteOrderHeader(r, kUnfinishedLength, static_cast<uint16_t>(n), kUnfinishedCode);
    std::memset(r + 10, ' ', 34);
    Put32(r + 92, code);
    Put16(r + 142, static_cast<uint16_t>(n));
    Put16(r + 144, orderCode);
    Put32(r + 146, code);
    Put16(r + 150, orderCode);
    list_[cur + 1] = {r, kUnfinishedLength, 0};
    list_[0].cbSize = cur + 1;
    return 0;
}

void Pipeline::MarkEarlier(uint32_t first, uint32_t before)
{
    for (uint32_t i = first; i < before; ++i)
        if (slots_[i - 1].reply)
            Put32(slots_[i - 1].reply + 92, 7014);
}

APIRET Pipeline::DispatchOne(uint32_t n)
{
    Slot &slot = slots_[n - 1];
    uint8_t *o = slot.order;
    uint8_t *r = WritePos();
    const uint32_t len = Get32(o);
    const Dispatch *d = Find(slot.code);
    if (!d) {
        void *end = nullptr;
        (void)LLsUnknownOrderReply(s_, r, slot.code, &end);
        slot.reply = r;
        slot.replyLength = LS_UNKNOWN_REPLY_LENGTH;
        return 7025;
    }
    std::memset(r, 0, d->length);
    std::memset(r + 10, ' ', 34);
    std::memcpy(r + 10, "not applicable", 14);
    std::memcpy(r + 36, "not appl", 8);
    Put32(r + 102, Now());
    APIRET code = LLsValidateOrderLength(o, len, nullptr, 0, nullptr);
    if (code != 0)
        Report(code, 0, s_, __LINE__, std::to_string(slot.code), std::to_string(n));
    if (code == 0 && !s_->fLoggedOn && slot.code != kConnect)
        code = 7738;
    int32_t secondary = 0;
    if (code == 0) {
        code = AccessChecks(s_, o, len, slot.code, &secondary);
        if (code == LS_RC_CONDITION)
            code = 0;
        else if (code != 0)
            Report(code, static_cast<ULONG>(secondary), s_, __LINE__, std::to_string(slot.code),
                   std::string(1, len > 10 ? static_cast<char>(o[10]) : ' '));
    }
    s_->fUnitOfWorkOpen = 1;
    LsWriteOrderHeader(r, d->length, static_cast<uint16_t>(n), d->reply);
    uint32_t replyLength = d->length;
    const bool checked = code != 0;
    if (code == 0) {
        void *end = nullptr;
        if (slot.code == kConnect) {
            code = LLsProcessConnectOrder(s_, o, r, &end);
            // A log off ends the session's logon; every other successful connect starts one.
            if (code == 0 && o[LS_CONN_ACTION] != '1')
                s_->fLoggedOn = 1;
        } else if (slot.code == kEndTransaction) {
            code = LLsEndTransaction(s_, o, r, &end);
        } else if (slot.code == kLogoffPatron) {
            code = LLsLogoffPatronOrder(s_, o, r, &end);
        } else if (slot.code == kFirstWBItem) {
            code = LLsQueryFirstWBItem(s_, o, r, &end);
        } else {
            // Its handler is not part of this build: answered as an order the server does not know.
            Report(7025, 0, s_, __LINE__, std::to_string(slot.code));
            code = 7025;
        }
    }
    Put32(r + 92, code);
    if (checked)
        Put32(r + 96, static_cast<uint32_t>(secondary));
    Put32(r + 106, Now());
    slot.reply = r;
    slot.replyLength = replyLength;
    return code;
}

APIRET Pipeline::Run(uint8_t *body, uint32_t cb)
{
    // Splitting.
    bool tooMany = false;
    for (uint32_t off = 0; off < cb;) {
        if (cb - off < 10) {
            Report(7005, 0, s_, __LINE__);
            return 7005;
        }
        const uint32_t len = Get32(body + off);
        if (len < 10 || len > cb - off) {
            Report(7005, 0, s_, __LINE__);
            return 7005;
        }
        if (slots_.size() == kMaxOrders) {
            tooMany = true;
            break;
        }
        slots_.push_back(Slot{body + off, Get16(body + off + 6)});
        off += len;
    }
    // The reply block.
    auto *first = static_cast<uint8_t *>(
        s_->hIsoConnection ? IsoAllocMsg(s_->hIsoConnection, ISO_MSG_REPLYBUF, LS_REPLY_FIRST_SIZE) : nullptr);
    if (!first) {
        Report(LS_RC_NO_REPLY_BUFFER, 0, s_, __LINE__, "IsoAllocMsg");
        s_->fSevereError = 1;
        return LS_RC_NO_REPLY_BUFFER;
    }
    std::memset(first + 10, 0, LS_REPLY_FIRST_SIZE - 10);
    std::memset(list_, 0, sizeof(LS_REPLY_BUFFER) * LS_REPLY_BUFFER_ENTRIES);
    list_[0] = {first, 1, 0};
    list_[1] = {first, LS_REPLY_FIRST_SIZE, LS_REPLY_FIRST_SIZE - 10};
    if (tooMany)
        return Final(0, 7009);

    const uint32_t count = static_cast<uint32_t>(slots_.size());
    auto code = [&](uint32_t n) { return slots_[n - 1].code; };
    // The batch of order n: up to the first end transaction, or before the first
    // connect that is not its own first order.
    auto batchEnd = [&](uint32_t from) {
        for (uint32_t i = from; i <= count; ++i) {
            if (code(i) == kEndTransaction)
                return i;
            if (code(i) == kConnect && i != from)
                return i - 1;
        }
        return count;
    };
    // Answers orders from n as unfinished up to (not including) a connect or an end
    // transaction; with withEnd, a reached end transaction too. The next order to run.
    auto answerRest = [&](uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc, bool withEnd,
                          APIRET *rc) {
        for (; n <= count; ++n) {
            if (code(n) == kConnect)
                break;
            if (code(n) == kEndTransaction && !withEnd)
                break;
            *rc = Unfinished(n, failedNo, failedCode, failedRc);
            if (*rc)
                return n;
            if (code(n) == kEndTransaction) {
                ++n;
                break;
            }
        }
        return n;
    };

    uint32_t n = 1;
    APIRET rc = 0;
    if (s_->fRollbackPending) {
        n = answerRest(1, 0, LS_UNKNOWN_REPLY_CODE, 0, false, &rc);
        if (rc)
            return Close(rc);
    }
    uint32_t batchFirst = n, last = batchEnd(n);
    while (n <= count) {
        if (n > last) {
            batchFirst = n;
            last = batchEnd(n);
        }
        const APIRET room = Reserve(ReplySpace(code(n)));
        if (room == LS_RC_REPLY_OVERFLOW) {
            MarkEarlier(batchFirst, n);
            const APIRET f = Final(n, LS_RC_REPLY_OVERFLOW);
            return f ? f : 0;
        }
        if (room)
            return Close(room);
        const uint32_t start = Now();
        const APIRET result = DispatchOne(n);
        if (s_->fSevereError) {
            Report(7450, 0, s_, __LINE__, std::to_string(code(n)), std::to_string(n));
            s_->fSkipNotification = 0;
            return Close(7450);
        }
        for (PLNK l = s_->pOrderStats; l; l = l->pNext) {
            auto *st = reinterpret_cast<LS_ORDER_STAT *>(l);
            if (st->usCode == code(n)) {
                ++st->usCount;
                st->ulMilliseconds += Now() - start;
                break;
            }
        }
        Current().cbLeft -= std::min(Current().cbLeft, slots_[n - 1].replyLength);
        if (result == 0) {
            ++n;
            continue;
        }
        s_->fSkipNotification = 0;
        MarkEarlier(batchFirst, n);
        // A failed end transaction is its batch's last order: the orders behind it
        // start the next batch and run.
        if (code(n) == kEndTransaction) {
            last = n++;
            continue;
        }
        if (result == LS_RC_REPLY_OVERFLOW) {
            const APIRET f = n < count ? Final(n + 1, LS_RC_REPLY_OVERFLOW) : Close(0);
            return f ? f : 0;
        }
        const bool withEnd = code(n) == kConnect || result == 7738;
        const uint32_t failedNo = n;
        n = answerRest(n + 1, failedNo, code(failedNo), static_cast<int32_t>(result), withEnd, &rc);
        if (rc == LS_RC_REPLY_OVERFLOW) {
            const APIRET f = Final(n, LS_RC_REPLY_OVERFLOW);
            return f ? f : 0;
        }
        if (rc)
            return Close(rc);
        // A batch ends here; the next order starts the next one.
        last = n - 1;
    }
    return Close(0);
}

} // namespace

extern "C" {

KQZAPI APIRET LLsProcessOrder(LS_SESSION_DATA *pSession, void *pFirstOrder, uint32_t cbBody, LS_REPLY_BUFFER *pList)
{
    if (!pSession || !pList || (!pFirstOrder && cbBody != 0))
        return ERROR_INVALID_PARAMETER;
    DropLostLogon(pSession);
    Pipeline p(pSession, pList);
    return p.Run(static_cast<uint8_t *>(pFirstOrder), cbBody);
}

} // extern "C"
