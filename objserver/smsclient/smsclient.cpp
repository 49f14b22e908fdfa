// The storage-management client; see smsclient.h.
#include "smsclient.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstring>

namespace kqz::smsclient {

namespace f = kqz::smso::field;

// The buffer starts zeroed, so a field nobody sets goes out as zero. records must be at least 1,
// because the constructor writes into record 0; later records get no code, operation or entity.
Order::Order(Operation op, Entity e, HISO partner, std::size_t records)
    : bytes_(records * SMS_RECORD_SIZE, 0), partner_(partner)
{
    Record r = At(0);
    r.Put(f::kCode, SMS_ORDER_CODE);
    r.Put(f::kOperation, static_cast<uint32_t>(op));
    r.Put(f::kEntity, static_cast<uint32_t>(e));
}

// Points into bytes_, so a Put on the temporary it returns changes the order itself. The index is
// unchecked.
Record Order::At(std::size_t i)
{
    return Record(bytes_.data() + i * SMS_RECORD_SIZE, partner_);
}

uint16_t Answer::Result() const
{
    return Received() ? static_cast<uint16_t>(At(0).U32(f::kResult)) : 0xFFFF;
}

Record Answer::At(std::size_t i) const
{
    return Record(static_cast<const void *>(bytes_.data() + i * SMS_RECORD_SIZE), partner_);
}

Answer Client::Send(Order &order)
{
    std::vector<unsigned char> reply;
    // A failed transport yields a default Answer with no bytes, so Received() is false and
    // Result() gives 0xFFFF.
    if (!transport_(order.Bytes(), reply))
        return {};
    return Answer(std::move(reply), partner_);
}

Answer Client::LogonCheck(const std::string &user, const std::string &password, uint32_t *matched)
{
    Order o = Make(Operation::kLogonCheck, Entity::kLogon);
    o.At(0).PutText(f::kLogUser, user.c_str());
    o.At(0).PutText(f::kLogPassword, password.c_str());
    Answer a = Send(o);
    // Clears the password from the order's buffer, but only after Send, since the transport reads
    // these bytes. Record 0 starts at byte 0, so the field's offset indexes the buffer directly.
    std::memset(o.Bytes().data() + f::kLogPassword.offset, 0, Size(f::kLogPassword));
    if (matched)
        *matched = a.Received() ? a.At(0).U32(f::kLogonResult) : 0;
    return a;
}

const kqz::smso::Field &NameField(Entity e)
{
    switch (e) {
    case Entity::kCollection: return f::kCollName;
    case Entity::kStgGroup: return f::kGroupName;
    case Entity::kStgClass: return f::kClassName;
    case Entity::kVolume: return f::kVolLabel;
    case Entity::kDevMgr: return f::kDevModule;
    case Entity::kMgtClass: return f::kMgtName;
    case Entity::kControl: return f::kCtlConfigId;
    case Entity::kStager: return f::kStaPath;
    case Entity::kLogon: return f::kLogUser;
    case Entity::kLibServer:
    case Entity::kObjServer: return f::kSrvName;
    }
    return f::kKey;
}

Answer Client::Query(Entity e, const std::string &name, uint16_t count)
{
    Order o = Make(Operation::kQuery, e);
    o.At(0).Put(f::kCount, count);
    // A stager query goes out without a name: the argument is dropped, though NameField has a
    // field for that entity.
    if (e != Entity::kStager)
        o.At(0).PutText(NameField(e), name.c_str());
    return Send(o);
}

// ---- The local isolator -------------------------------------------------------------

LocalSession::~LocalSession()
{
    // The session was opened on conn_, so it ends before the connection does.
    if (session_)
        (void)IsoEndClient(conn_, session_);
    if (conn_)
        (void)IsoDisconnect(conn_);
}

APIRET LocalSession::Open(const std::string &client, const std::string &server, ULONG wait_ms)
{
    APIRET rc = IsoConnect(client.c_str(), &conn_);
    if (rc != NO_ERROR)
        return rc;
    const std::string name = server + "ADMIN";
    constexpr ULONG kStep = 100;
    // Only the sleeps count towards wait_ms, and the limit is tested after an attempt: 0 gives one
    // try, 250 gives four tries with 300 ms of sleep. Results other than the two retried codes,
    // success included, return at once.
    for (ULONG waited = 0;; waited += kStep) {
        char n[ISO_NAME_LEN] = {};
        std::snprintf(n, sizeof n, "%s", name.c_str());
        rc = IsoInitClient2(conn_, n, nullptr, 1, 0, 0, &session_, ISO_PRIORITY_NONE, 10000);
        if ((rc != ISO_RC_NOT_IN_TABLE && rc != ISO_RC_NOT_REACHED) || waited >= wait_ms)
            return rc;
        DosSleep(kStep);
    }
}

// The lambda captures this, so the LocalSession must outlive the transport.
Transport LocalSession::Way()
{
    return [this](std::vector<unsigned char> &order, std::vector<unsigned char> &reply) {
        if (!session_)
            return false;
        const ULONG cb = static_cast<ULONG>(order.size());
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(session_, SMS_ORDER_CODE, cb));
        if (!m)
            return false;
        // The header stays as IsoAllocMsg left it; only the bytes after it come from the order.
        std::memcpy(m + sizeof(ISOMSGHDR), order.data() + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        if (IsoSend(session_, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR) {
            (void)IsoFreeMsg(session_, m);
            return false;
        }
        void *r = nullptr;
        ULONG got = 0;
        if (IsoReceive(session_, 60000, &r, &got, nullptr) != NO_ERROR)
            return false;
        const auto *b = static_cast<const unsigned char *>(r);
        reply.assign(b, b + got);
        (void)IsoFreeMsg(session_, r);
        return true;
    };
}

} // namespace kqz::smsclient
