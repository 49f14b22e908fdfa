// The order pipeline: a request body split into orders and transaction
// batches, each order checked, run and answered into the reply buffers, and
// the orders behind a failure answered as unfinished.
#include "kqzldb.h"
#include "kqzlli.h"
#include "kqzllqry.h"
#include "kqzmem.h"
#include "lsint.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;

constexpr const char *kSource = "KQZPLLOR";
constexpr uint32_t kMaxOrders = LS_MAX_ORDERS;
constexpr uint32_t kUnfinishedSize = 12288;
constexpr uint32_t kUnfinishedLength = kqz::ls::reply::kUnfinishedLength;
// An order's action character, where it has one, follows its header.
constexpr uint32_t kActionAt = sizeof(LS_ORDER_HEADER);

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {}, const std::string &d = {})
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, 2, secondary, s, kSource, line, p(a), p(b), p(c), p(d));
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

uint32_t Now()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

using kqz::ls::Batching;
using kqz::ls::OrderEntry;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;
namespace reply = kqz::ls::reply;

// The room a reply takes: its catalogue entry's, else an unknown order's.
uint32_t ReplySpace(uint16_t code)
{
    if (const OrderEntry *e = kqz::ls::FindOrder(code))
        return e->replySpace;
    // A code that is no order is answered as unknown; one that claims to be an
    // unfinished reply has always been given that reply's room.
    return code == Wire(ReplyCode::kUnfinished) ? kUnfinishedLength : LS_GENERIC_REPLY_LENGTH;
}

struct Slot {
    uint8_t *order;
    uint16_t code;
    const OrderEntry *entry; // null: no order of the catalogue
    uint8_t *reply = nullptr;
    uint32_t replyLength = 0;
    bool ownRoom = false; // its handler kept the reply buffers' room itself
};

// The request's reply buffers while a handler runs, and whether it took them.
struct RequestBuffers {
    LS_REPLY_BUFFER *list = nullptr;
    bool taken = false;
};
thread_local RequestBuffers t_buffers;

bool IsQueryReply(ReplyCode code)
{
    return code == ReplyCode::kStaticQuery || code == ReplyCode::kDynamicQuery || code == ReplyCode::kViewSearch;
}

// Offers the buffers to one handler; tells afterwards whether it took them.
class OfferBuffers {
public:
    explicit OfferBuffers(LS_REPLY_BUFFER *list) { t_buffers = {list, false}; }
    ~OfferBuffers() { t_buffers = {}; }
    OfferBuffers(const OfferBuffers &) = delete;
    OfferBuffers &operator=(const OfferBuffers &) = delete;
    bool Taken() const { return t_buffers.taken; }
};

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
    kqz::ls::EndLogon(s);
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
    // A failure of the request, reported and returned.
    APIRET Fail(APIRET code, ULONG line, const std::string &what = {}) { return ::Fail(code, 0, s_, line, what); }
    APIRET Unfinished(uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc);
    APIRET Final(uint32_t n, APIRET code);
    APIRET DispatchOne(uint32_t n);
    void TakeStoresAhead(uint32_t first, uint32_t last);
    void MarkEarlier(uint32_t first, uint32_t before);

    LS_SESSION_DATA *s_;
    LS_REPLY_BUFFER *list_;
    std::vector<Slot> slots_;
    // A log off in this request: the end of the transaction behind it still
    // commits or backs out what the session left open.
    bool loggedOff_ = false;
};

// The reply of an order that was not run because one before it failed.
APIRET Pipeline::Unfinished(uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc)
{
    if (APIRET rc = Reserve(kUnfinishedLength))
        return rc;
    uint8_t *r = WritePos();
    reply::EncodeUnfinished(r, static_cast<uint16_t>(n),
                            {LS_RC_NOT_RUN, static_cast<uint16_t>(failedNo), failedCode, failedRc, slots_[n - 1].code});
    slots_[n - 1].reply = r;
    slots_[n - 1].replyLength = kUnfinishedLength;
    Current().cbLeft -= kUnfinishedLength;
    return 0;
}

// A last unfinished reply (too many orders, the reply buffers full) in a sub-message of its own.
APIRET Pipeline::Final(uint32_t n, APIRET code)
{
    const uint32_t cur = list_[0].cbSize;
    (void)Close(0);
    if (cur + 1 >= LS_REPLY_BUFFER_ENTRIES)
        return LS_RC_REPLY_OVERFLOW;
    auto *r =
        static_cast<uint8_t *>(s_->hIsoConnection ? IsoSubAllocMsg(s_->hIsoConnection, kUnfinishedSize) : nullptr);
    if (!r)
        return Fail(LS_RC_NO_REPLY_BUFFER, __LINE__, "IsoSubAllocMsg");
    std::memset(r, 0, kUnfinishedSize);
    const uint16_t orderCode = n >= 1 && n <= slots_.size() ? slots_[n - 1].code : 0;
    reply::EncodeUnfinished(r, static_cast<uint16_t>(n),
                            {code, static_cast<uint16_t>(n), orderCode, static_cast<int32_t>(code), orderCode});
    list_[cur + 1] = {r, kUnfinishedLength, 0};
    list_[0].cbSize = cur + 1;
    return 0;
}

void Pipeline::MarkEarlier(uint32_t first, uint32_t before)
{
    for (uint32_t i = first; i < before; ++i)
        if (slots_[i - 1].reply)
            reply::SetReturnCode(slots_[i - 1].reply, LS_RC_BATCH_FAILED);
}

APIRET Pipeline::DispatchOne(uint32_t n)
{
    Slot &slot = slots_[n - 1];
    uint8_t *o = slot.order;
    uint8_t *r = WritePos();
    LS_ORDER_HEADER h;
    LsReadOrderHeader(o, &h);
    const uint32_t len = h.ulLength;
    const OrderEntry *d = slot.entry;
    // What the batch's stores took ahead and did not use goes before its unit ends.
    if (d && d->batching != Batching::kInside)
        kqz::ls::part::DropStoresAhead(s_);
    if (!d) {
        void *end = nullptr;
        (void)LLsUnknownOrderReply(s_, r, slot.code, &end);
        slot.reply = r;
        slot.replyLength = LS_UNKNOWN_REPLY_LENGTH;
        return LS_RC_UNKNOWN_ORDER;
    }
    std::memset(r, 0, d->replyLength);
    reply::StartGeneric(r, Now());
    APIRET code = LLsValidateOrderLength(o, len, nullptr, 0, nullptr);
    if (code != 0)
        Report(code, 0, s_, __LINE__, std::to_string(slot.code), std::to_string(n));
    const bool endsLoggedOff = loggedOff_ && d->batching == Batching::kCloses;
    if (code == 0 && !s_->fLoggedOn && d->batching != Batching::kOpens && !endsLoggedOff)
        code = LS_RC_NO_LOGON;
    int32_t secondary = 0;
    if (code == 0 && d->access) {
        const char action = len > kActionAt ? static_cast<char>(o[kActionAt]) : 0;
        code = d->access({s_, o, len, d->code, action}, &secondary);
        if (code == LS_RC_CONDITION)
            code = 0;
        else if (code != 0)
            Report(code, static_cast<ULONG>(secondary), s_, __LINE__, std::to_string(slot.code),
                   std::string(1, len > kActionAt ? action : ' '));
    }
    s_->fUnitOfWorkOpen = 1;
    LsWriteOrderHeader(r, d->replyLength, static_cast<uint16_t>(n), Wire(d->facts->reply));
    uint32_t replyLength = d->replyLength;
    const bool checked = code != 0;
    if (code == 0) {
        void *end = nullptr;
        // A connect tells its handler whether the request goes on to log the
        // patron off: such a logon is there to force the patron's other
        // logons off, not to be refused as one more.
        s_->fLogoffPatronNext = d->batching == Batching::kOpens && n < slots_.size() &&
                                        slots_[n].code == Wire(kqz::ls::OrderCode::kLogoffPatron)
                                    ? 1
                                    : 0;
        if (d->handler) {
            OfferBuffers offer(list_);
            code = d->handler(s_, o, r, &end);
            slot.ownRoom = offer.Taken();
            // A reply of variable length ends where its handler says, within its room.
            const auto *e = static_cast<const uint8_t *>(end);
            if (!slot.ownRoom && e > r + replyLength && e <= r + d->replySpace)
                replyLength = static_cast<uint32_t>(e - r);
        } else {
            // Its handler is not part of this build: answered as an order the server does not know.
            Report(LS_RC_UNKNOWN_ORDER, 0, s_, __LINE__, std::to_string(slot.code));
            code = LS_RC_UNKNOWN_ORDER;
        }
    }
    // A query result that no handler wrote is an empty one: the client reads
    // a query reply whatever stopped the order.
    if (!slot.ownRoom && IsQueryReply(d->facts->reply)) {
        LS_QUERY_RUN run;
        LLsStartQueryReply(s_, r, Wire(d->facts->reply), o, '0', nullptr, 0, nullptr, &run);
        replyLength =
            static_cast<uint32_t>(static_cast<uint8_t *>(LLsFinishQueryReply(s_, r, code, nullptr, &run)) - r);
        LsWriteOrderHeader(r, replyLength, static_cast<uint16_t>(n), Wire(d->facts->reply));
    }
    if (code == 0 && d->batching == Batching::kOpens && len > LS_CONN_ACTION && o[LS_CONN_ACTION] == '1')
        loggedOff_ = true;
    // The one place a reply's return code is written for the order that ran.
    reply::SetReturnCode(r, code);
    if (checked)
        reply::SetSecondary(r, secondary);
    reply::SetEndTime(r, Now());
    slot.reply = r;
    slot.replyLength = replyLength;
    return code;
}

// On SQLite, as the batch's first item order is about to run: the stores of
// the batch behind it, up to its first order of another kind, have their
// object-server step taken now, before that first write takes the
// database's write lock (TakeStoreAhead in lspart.h).
void Pipeline::TakeStoresAhead(uint32_t first, uint32_t last)
{
    if (first > last || !s_->fLoggedOn || s_->fRollbackPending || s_->fSevereError ||
        kqz::sql::CurrentBackend() != kqz::sql::Backend::kSQLite || kqz::sql::InUnitOfWork())
        return;
    bool writeAhead = false;
    for (uint32_t i = first; i <= last && i <= slots_.size(); ++i) {
        const Slot &slot = slots_[i - 1];
        if (slot.code == Wire(kqz::ls::OrderCode::kStoreItem)) {
            writeAhead = true;
            continue;
        }
        if (slot.code != Wire(kqz::ls::OrderCode::kStore) || !slot.entry)
            break;
        LS_ORDER_HEADER h;
        LsReadOrderHeader(slot.order, &h);
        if (LLsValidateOrderLength(slot.order, h.ulLength, nullptr, 0, nullptr) != 0)
            break;
        if (writeAhead)
            kqz::ls::part::TakeStoreAhead(s_, slot.order);
        writeAhead = true;
    }
}

APIRET Pipeline::Run(uint8_t *body, uint32_t cb)
{
    // Splitting.
    bool tooMany = false;
    for (uint32_t off = 0; off < cb;) {
        LS_ORDER_HEADER h;
        if (cb - off < sizeof h)
            return Fail(LS_RC_BAD_REQUEST, __LINE__);
        LsReadOrderHeader(body + off, &h);
        if (h.ulLength < sizeof h || h.ulLength > cb - off)
            return Fail(LS_RC_BAD_REQUEST, __LINE__);
        if (slots_.size() == kMaxOrders) {
            tooMany = true;
            break;
        }
        slots_.push_back(Slot{body + off, h.usCode, kqz::ls::FindOrder(h.usCode)});
        off += h.ulLength;
    }
    // The reply block.
    auto *first = static_cast<uint8_t *>(
        s_->hIsoConnection ? IsoAllocMsg(s_->hIsoConnection, ISO_MSG_REPLYBUF, LS_REPLY_FIRST_SIZE) : nullptr);
    if (!first) {
        s_->fSevereError = 1;
        return Fail(LS_RC_NO_REPLY_BUFFER, __LINE__, "IsoAllocMsg");
    }
    std::memset(first + sizeof(ISOMSGHDR), 0, LS_REPLY_FIRST_SIZE - sizeof(ISOMSGHDR));
    std::memset(list_, 0, sizeof(LS_REPLY_BUFFER) * LS_REPLY_BUFFER_ENTRIES);
    list_[0] = {first, 1, 0};
    list_[1] = {first, LS_REPLY_FIRST_SIZE, LS_REPLY_FIRST_SIZE - sizeof(ISOMSGHDR)};
    if (tooMany)
        return Final(0, LS_RC_TOO_MANY_ORDERS);

    const uint32_t count = static_cast<uint32_t>(slots_.size());
    auto code = [&](uint32_t n) { return slots_[n - 1].code; };
    auto batching = [&](uint32_t n) {
        const OrderEntry *e = slots_[n - 1].entry;
        return e ? e->batching : Batching::kInside;
    };
    // The batch of order n: up to the first end transaction, or before the first
    // connect that is not its own first order.
    auto batchEnd = [&](uint32_t from) {
        for (uint32_t i = from; i <= count; ++i) {
            if (batching(i) == Batching::kCloses)
                return i;
            if (batching(i) == Batching::kOpens && i != from)
                return i - 1;
        }
        return count;
    };
    // Answers orders from n as unfinished up to (not including) a connect or an end
    // transaction; with withEnd, a reached end transaction too. The next order to run.
    auto answerRest = [&](uint32_t n, uint32_t failedNo, uint16_t failedCode, int32_t failedRc, bool withEnd,
                          APIRET *rc) {
        for (; n <= count; ++n) {
            if (batching(n) == Batching::kOpens)
                break;
            if (batching(n) == Batching::kCloses && !withEnd)
                break;
            *rc = Unfinished(n, failedNo, failedCode, failedRc);
            if (*rc)
                return n;
            if (batching(n) == Batching::kCloses) {
                ++n;
                break;
            }
        }
        return n;
    };

    uint32_t n = 1;
    APIRET rc = 0;
    if (s_->fRollbackPending) {
        n = answerRest(1, 0, kqz::ls::Wire(kqz::ls::ReplyCode::kUnknown), 0, false, &rc);
        if (rc)
            return Close(rc);
    }
    uint32_t batchFirst = n, last = batchEnd(n);
    bool aheadTaken = false;
    while (n <= count) {
        if (n > last) {
            batchFirst = n;
            last = batchEnd(n);
            aheadTaken = false;
        }
        // Once the batch's connect (when it has one) has logged the patron on.
        if (!aheadTaken && code(n) == Wire(kqz::ls::OrderCode::kStoreItem)) {
            TakeStoresAhead(n, last);
            aheadTaken = true;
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
            Report(LS_RC_SEVERE, 0, s_, __LINE__, std::to_string(code(n)), std::to_string(n));
            s_->fSkipNotification = 0;
            return Close(LS_RC_SEVERE);
        }
        for (PLNK l = s_->pOrderStats; l; l = l->pNext) {
            auto *st = reinterpret_cast<LS_ORDER_STAT *>(l);
            if (st->usCode == code(n)) {
                ++st->usCount;
                st->ulMilliseconds += Now() - start;
                break;
            }
        }
        if (!slots_[n - 1].ownRoom)
            Current().cbLeft -= std::min(Current().cbLeft, slots_[n - 1].replyLength);
        if (result == 0) {
            ++n;
            continue;
        }
        s_->fSkipNotification = 0;
        MarkEarlier(batchFirst, n);
        // A failed end transaction is its batch's last order: the orders behind it
        // start the next batch and run.
        if (batching(n) == Batching::kCloses) {
            last = n++;
            continue;
        }
        if (result == LS_RC_REPLY_OVERFLOW) {
            const APIRET f = n < count ? Final(n + 1, LS_RC_REPLY_OVERFLOW) : Close(0);
            return f ? f : 0;
        }
        const bool withEnd = batching(n) == Batching::kOpens || result == LS_RC_NO_LOGON;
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

namespace kqz::ls {

LS_REPLY_BUFFER *TakeRequestBuffers()
{
    t_buffers.taken = t_buffers.list != nullptr;
    return t_buffers.list;
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsProcessOrder(LS_SESSION_DATA *pSession, void *pFirstOrder, uint32_t cbBody, LS_REPLY_BUFFER *pList)
{
    if (!pSession || !pList || (!pFirstOrder && cbBody != 0))
        return ERROR_INVALID_PARAMETER;
    DropLostLogon(pSession);
    kqz::ls::RefreshPatronSecurity(pSession);
    Pipeline p(pSession, pList);
    const APIRET rc = p.Run(static_cast<uint8_t *>(pFirstOrder), cbBody);
    kqz::ls::part::DropStoresAhead(pSession);
    return rc;
}

} // extern "C"
