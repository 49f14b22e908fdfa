// Orders as the library server and other object servers write them, the
// replies read back, and an endpoint of the calling process with a client
// session to it: what the order tests and their crash worker share.
#ifndef KQZ_OSORDERKIT_H
#define KQZ_OSORDERKIT_H

#include "kqzlbco.h"
#include "kqzlbord.h"
#include "kqzoswire.h"
#include "wirerecord.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace served {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);

// An order body as its sender writes it: numbers in the session's network
// form, texts blank-padded to their widths.
class Order {
public:
    Order(HISO h, uint32_t size, uint16_t code, uint16_t sender = 7) : h_(h), body_(size, 0)
    {
        Put32(0, size);
        Put16(4, sender);
        Put16(6, code);
    }
    Order &Put32(uint32_t at, uint32_t v)
    {
        v = IsoPutNetLong(h_, v);
        std::memcpy(&body_[at], &v, 4);
        return *this;
    }
    Order &Put16(uint32_t at, uint16_t v)
    {
        v = IsoPutNetShort(h_, v);
        std::memcpy(&body_[at], &v, 2);
        return *this;
    }
    Order &Text(uint32_t at, const std::string &text, uint32_t width)
    {
        for (uint32_t i = 0; i < width; ++i)
            body_[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
        return *this;
    }
    Order &Byte(uint32_t at, char c)
    {
        body_[at] = static_cast<uint8_t>(c);
        return *this;
    }
    Order &Append(const std::string &bytes)
    {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t> &body() const { return body_; }

    // The order of a record written by its layout's fields: its header given
    // here in the session's network form, its numbers already in it.
    template <class R>
    static Order Of(HISO h, R record, uint32_t length, uint16_t code, uint16_t sender = 7)
    {
        LsWriteOrderHeader(&record.hdr, IsoPutNetLong(h, length), IsoPutNetShort(h, sender), IsoPutNetShort(h, code));
        const auto *b = reinterpret_cast<const uint8_t *>(&record);
        return Order(h, std::vector<uint8_t>(b, b + sizeof record));
    }

private:
    Order(HISO h, std::vector<uint8_t> body) : h_(h), body_(std::move(body)) {}

    HISO h_;
    std::vector<uint8_t> body_;
};

// The identifying fields of the library server's orders.
struct Who {
    std::string stamp = "2026-12-18-08.00.00.000000", user = "PATRON", ws = "WS01";
};

// A text into a record's field, blank-padded and cut to its width.
template <size_t W>
void Pad(char (&field)[W], const std::string &text)
{
    for (size_t i = 0; i < W; ++i)
        field[i] = i < text.size() ? text[i] : ' ';
}
// A record with every byte zero, its fields then set by name.
template <class R>
R Zeroed()
{
    R r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Normal layout (discard 1123 and its kin).
inline Order NormalOrder(HISO h, uint16_t code, const std::string &object, const Who &w = {})
{
    auto o = Zeroed<LBS_ORDER>();
    Pad(o.achLibTimestamp, w.stamp);
    Pad(o.achPatron, w.user);
    Pad(o.achWorkstation, w.ws);
    Pad(o.achObjectName, object);
    Pad(o.achCollection, "COLLA");
    return Order::Of(h, o, sizeof o, code);
}

// The discard another object server sends: the header and the object name.
inline Order ServerDiscard(HISO h, const std::string &object)
{
    auto o = Zeroed<LBS_ORDER>();
    Pad(o.achObjectName, object);
    return Order::Of(h, o, sizeof o, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), LBS_OS_SENDER);
}

// Long layout (replace 1445, move-to 1245).
struct Pair {
    std::string source{}, sourceColl = "COLLA", target{}, targetColl = "COLLA";
    char option = '1';
    uint32_t sourceSize = 0, targetSize = 0;
    std::string stgClass{}, mgtClass{}, server{};
    uint32_t retention = 0;
};
inline Order PairOrder(HISO h, uint16_t code, const Pair &p, const Who &w = {})
{
    auto o = Zeroed<LBS_PAIR_ORDER>();
    Pad(o.achTimestamp, w.stamp);
    Pad(o.achPatron, w.user);
    Pad(o.achWorkstation, w.ws);
    o.chMode = p.option;
    Pad(o.achSrcObjectName, p.source);
    o.lSrcLength = static_cast<int32_t>(IsoPutNetLong(h, p.sourceSize));
    Pad(o.achSrcCollection, p.sourceColl);
    Pad(o.achTgtObjectName, p.target);
    o.lTgtLength = static_cast<int32_t>(IsoPutNetLong(h, p.targetSize));
    Pad(o.achTgtCollection, p.targetColl);
    Pad(o.achTgtStorageClass, p.stgClass);
    Pad(o.achTgtMgmtClass, p.mgtClass);
    o.lTgtRetention = static_cast<int32_t>(IsoPutNetLong(h, p.retention));
    Pad(o.achTgtServer, p.server);
    return Order::Of(h, o, sizeof o, code);
}

// Storage-management layout (1845, 1856).
struct Sms {
    std::string object{}, collection{}, stgClass{}, mgtClass{};
    char option = '2';
    int32_t retention = 0;
};
inline Order SmsOrder(HISO h, uint16_t code, const Sms &s, const Who &w = {})
{
    auto o = Zeroed<LBS_SMS_ORDER>();
    Pad(o.achLibTimestamp, w.stamp);
    Pad(o.achPatron, w.user);
    Pad(o.achWorkstation, w.ws);
    o.chOption = s.option;
    Pad(o.achObjectName, s.object);
    Pad(o.achCollection, s.collection);
    // The storage class travels in the first class field the layout names, the
    // management class in the one after it.
    Pad(o.achSecondClass, s.stgClass);
    Pad(o.achFirstClass, s.mgtClass);
    o.lValue = static_cast<int32_t>(IsoPutNetLong(h, static_cast<uint32_t>(s.retention)));
    return Order::Of(h, o, sizeof o, code);
}

// Remote migration 2312: the fixed part and the part's bytes.
struct Migrate {
    std::string object{}, collection = "COLLA", stgClass{}, mgtClass{}, bytes{};
    uint32_t retention = 0;
};
inline Order MigrateOrder(HISO h, const Migrate &m)
{
    auto o = Zeroed<LBS_MIGRATE_WIRE>();
    o.chOne = '1';
    Pad(o.achObjectName, m.object);
    o.ulSize = IsoPutNetLong(h, static_cast<uint32_t>(m.bytes.size()));
    Pad(o.achCollection, m.collection);
    Pad(o.achStorageClass, m.stgClass);
    Pad(o.achMgmtClass, m.mgtClass);
    o.ulRetention = IsoPutNetLong(h, m.retention);
    Order order = Order::Of(h, o, sizeof o, kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), LBS_OS_SENDER);
    order.Append(m.bytes);
    return order;
}

// Move-from 1256 as a move-to's server sends it: its length field holds the
// whole message's.
inline Order MoveFromOrder(HISO h, const std::string &object, const std::string &collection, uint32_t size)
{
    auto o = Zeroed<LBS_MOVEFROM_WIRE>();
    Pad(o.achCollection, collection);
    Pad(o.achObjectName, object);
    o.ulSize = IsoPutNetLong(h, size);
    return Order::Of(h, o, LBS_MOVEFROM_MSG_SIZE, kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom));
}

// A reply as it came back: its bytes after the isolator head.
struct Reply {
    HISO h = nullptr;
    std::vector<uint8_t> body;
    bool arrived = false;
    uint16_t Code() const { return IsoGetNetShort(h, As<LS_ORDER_HEADER>().usCode); }
    // The body as the record of a layout: its bytes over a zeroed record (a
    // field past a short body reads 0), the numbers still in the session's form.
    template <class R>
    R As() const
    {
        return kqz::ostest::RecordAs<R>(body.data(), body.size());
    }
    uint32_t Net(uint32_t v) const { return IsoGetNetLong(h, v); }
    uint32_t Net(int32_t v) const { return Net(static_cast<uint32_t>(v)); }
    static std::string Trimmed(const char *p, size_t n)
    {
        std::string s(p, n);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // A part order's answer: the server's code, and a move's target's.
    uint32_t ServerCode() const { return Net(kqz::oswire::ServerCode(As<LBS_REPLY>())); }
    uint32_t MoveTargetCode() const { return Net(kqz::oswire::MoveTargetCode(As<LBS_REPLY>())); }
    // A storage-management answer: the code, where the part is (1 staged), the
    // time, the collection and the retention.
    uint32_t SmsResult() const
    {
        const auto a = As<LBS_SMS_REPLY>();
        return Net(LS_SMS_RESULT(&a));
    }
    uint32_t SmsLocation() const { return Net(As<LBS_SMS_REPLY>().alNumbers[2]); }
    uint32_t SmsTime() const { return Net(As<LBS_SMS_REPLY>().alNumbers[1]); }
    std::string SmsCollection() const
    {
        const auto a = As<LBS_SMS_REPLY>();
        return Trimmed(a.achCollection, sizeof a.achCollection);
    }
    uint32_t SmsRetention() const { return Net(As<LBS_SMS_REPLY>().lValue); }
    // A remote migration's answer, and a move-from's with the part's size (its
    // bytes follow the fixed part).
    uint32_t MigrateResult() const { return Net(As<LBS_MIGRATE_REPLY_WIRE>().ulResult); }
    uint32_t MoveFromResult() const { return Net(As<LBS_MOVEFROM_REPLY_WIRE>().ulResult); }
    uint32_t MoveFromSize() const { return Net(As<LBS_MOVEFROM_REPLY_WIRE>().ulSize); }
    static constexpr size_t kMoveFromBytesAt = sizeof(LBS_MOVEFROM_REPLY_WIRE);
};

// Opens a client session to an endpoint of this process. The endpoint's
// receive accepts the session, so it is opened from another thread while this
// one reads the endpoint (whatever else arrives meanwhile is dropped). 0 or
// the open's result.
inline uint16_t OpenServedSession(const char *name, ISOCONNECTION *conn, ISOSERVER *server, ISOSESSION **client)
{
    std::atomic<bool> opened{false};
    uint16_t rc = 1;
    std::thread opener([&] {
        rc = LbsIsoInitClient(name, conn, client);
        opened = true;
    });
    while (!opened) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LbsIsoReceive(server, &msg, &cb, 50, &from) == 0 && msg)
            LbsIsoDeallocateMsg(server, msg);
    }
    opener.join();
    return rc;
}

// An endpoint of this process and a client session to it; the endpoint's
// receive accepts the session, so it is opened from another thread.
struct Endpoint {
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    ISOSESSION *client = nullptr;

    bool Open(const char *who, const char *name)
    {
        if (LbsIsoConnect(who, &conn) != 0 || LbsIsoInitServer(name, conn, &server) != 0)
            return false;
        return OpenServedSession(name, conn, server, &client) == 0;
    }
    void Close()
    {
        if (client)
            IsoDeferredEndClient(conn, client, 0);
        client = nullptr;
        if (server)
            LbsIsoEndServer(conn, server);
        server = nullptr;
        if (conn)
            LbsIsoDisconnect(conn);
        conn = nullptr;
    }
    // Sends the order on the client session and takes it off the endpoint.
    bool Deliver(const Order &o, void **msg, ULONG *cb, HISO *from)
    {
        void *m = LbsIsoAllocateMsg(client, kHead + static_cast<ULONG>(o.body().size()));
        if (!m)
            return false;
        std::memcpy(static_cast<uint8_t *>(m) + kHead, o.body().data(), o.body().size());
        if (LbsIsoSend(client, m, kHead + static_cast<ULONG>(o.body().size()), ISO_SEND_WHOLE) != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            *msg = nullptr;
            if (LbsIsoReceive(server, msg, cb, 100, from) == 0 && *msg) {
                const auto *head = static_cast<const ISOMSGHDR *>(*msg);
                if (*cb > kHead && head->usCode >= ISO_MSG_APPL)
                    return true;
                LbsIsoDeallocateMsg(server, *msg);
            }
        }
        return false;
    }
    Reply Take(ULONG timeout = 5000)
    {
        Reply r;
        r.h = client;
        void *m = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LbsIsoReceive(client, &m, &cb, timeout, &from) == 0 && m) {
            r.arrived = true;
            if (cb > kHead)
                r.body.assign(static_cast<uint8_t *>(m) + kHead, static_cast<uint8_t *>(m) + cb);
            LbsIsoDeallocateMsg(client, m);
        }
        return r;
    }
};

} // namespace served

#endif
