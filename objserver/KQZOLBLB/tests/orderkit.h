// Orders as the library server and other object servers write them, the
// replies read back, and an endpoint of the calling process with a client
// session to it: what the order tests and their crash worker share.
#ifndef KQZ_ORDERKIT_H
#define KQZ_ORDERKIT_H

#include "kqzlbco.h"
#include "kqzlbord.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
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

private:
    HISO h_;
    std::vector<uint8_t> body_;
};

// The identifying fields of the library server's orders.
struct Who {
    std::string stamp = "2026-12-18-08.00.00.000000", user = "PATRON", ws = "WS01";
};

// Normal layout (discard 1123 and its kin).
inline Order NormalOrder(HISO h, uint16_t code, const std::string &object, const Who &w = {})
{
    Order o(h, 462, code);
    o.Text(34, w.stamp, 26).Text(60, w.user, 26).Text(86, w.ws, 17).Text(109, object, 44).Text(270, "COLLA", 44);
    return o;
}

// The discard another object server sends: the header and the object name.
inline Order ServerDiscard(HISO h, const std::string &object)
{
    Order o(h, 462, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), LBS_OS_SENDER);
    o.Text(109, object, 44);
    return o;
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
    Order o(h, 492, code);
    o.Text(30, w.stamp, 26).Text(56, w.user, 26).Text(82, w.ws, 17).Byte(99, p.option);
    o.Text(100, p.source, 44).Put32(144, p.sourceSize).Text(164, p.sourceColl, 44);
    o.Text(236, p.target, 44).Put32(280, p.targetSize).Text(300, p.targetColl, 44);
    o.Text(344, p.stgClass, 8).Text(352, p.mgtClass, 8).Put32(368, p.retention).Text(455, p.server, 35);
    return o;
}

// Storage-management layout (1845, 1856).
struct Sms {
    std::string object{}, collection{}, stgClass{}, mgtClass{};
    char option = '2';
    int32_t retention = 0;
};
inline Order SmsOrder(HISO h, uint16_t code, const Sms &s, const Who &w = {})
{
    Order o(h, 341, code);
    o.Text(34, w.stamp, 26).Text(60, w.user, 26).Text(86, w.ws, 17).Byte(105, s.option).Text(106, s.object, 44);
    o.Text(202, s.collection, 44).Text(246, s.stgClass, 8).Text(254, s.mgtClass, 8);
    o.Put32(270, static_cast<uint32_t>(s.retention));
    return o;
}

// Remote migration 2312: the fixed part and the part's bytes.
struct Migrate {
    std::string object{}, collection = "COLLA", stgClass{}, mgtClass{}, bytes{};
    uint32_t retention = 0;
};
inline Order MigrateOrder(HISO h, const Migrate &m)
{
    Order o(h, LBS_MIGRATE_FIXED, kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), LBS_OS_SENDER);
    o.Byte(40, '1').Text(41, m.object, 44).Put32(85, static_cast<uint32_t>(m.bytes.size()));
    o.Text(97, m.collection, 44).Text(141, m.stgClass, 8).Text(149, m.mgtClass, 8).Put32(165, m.retention);
    o.Append(m.bytes);
    return o;
}

// Move-from 1256 as a move-to's server sends it.
inline Order MoveFromOrder(HISO h, const std::string &object, const std::string &collection, uint32_t size)
{
    Order o(h, 206, kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom), 7);
    o.Put32(0, LBS_MOVEFROM_MSG_SIZE);
    o.Text(91, collection, 44).Text(135, object, 44).Put32(179, size);
    return o;
}

// A reply as it came back: its bytes after the isolator head.
struct Reply {
    HISO h = nullptr;
    std::vector<uint8_t> body;
    bool arrived = false;
    uint32_t At32(uint32_t at) const
    {
        uint32_t v = 0;
        if (at + 4 <= body.size())
            std::memcpy(&v, &body[at], 4);
        return IsoGetNetLong(h, v);
    }
    uint16_t Code() const
    {
        uint16_t v = 0;
        if (body.size() >= 8)
            std::memcpy(&v, &body[6], 2);
        return IsoGetNetShort(h, v);
    }
    std::string TextAt(uint32_t at, uint32_t width) const
    {
        std::string s(reinterpret_cast<const char *>(&body[at]), width);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

// Result offsets of the replies.
constexpr uint32_t kResultAt = 56, kMoveToResultAt = 68, kSmsResultAt = 48, kMigrateResultAt = 58;
constexpr uint32_t kMoveFromResultAt = 10, kMoveFromSizeAt = 30, kMoveFromBytesAt = 34;
constexpr uint32_t kSmsValue2At = 114, kSmsValue1At = 118, kSmsCollectionAt = 200, kSmsRetentionAt = 268;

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
