// What the order-layer tests share: orders written as the library server and
// other object servers write them, for a partner of either byte order, and a
// session pair on the test's isolator over which the dispatch runs orders and
// the test reads the replies.
#ifndef KQZ_ORDTEST_H
#define KQZ_ORDTEST_H

#include "kqzlbco.h"
#include "kqzlbord.h"
#include "kqzoslsord.h"
#include "kqzoswire.h"
#include "wirerecord.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ordtest {

using Bytes = std::vector<uint8_t>;

// The two partners: one of this machine's byte order, one of the other.
inline ISOHANDLE gSame{0, 0, 0};
inline ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};
inline HISO Partner(bool swapped)
{
    return swapped ? static_cast<HISO>(&gSwapped) : static_cast<HISO>(&gSame);
}

inline void Text(char *field, const std::string &text, std::size_t width)
{
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(text.size(), width));
}
inline uint32_t N32(HISO h, uint32_t v)
{
    return IsoPutNetLong(h, v);
}
inline uint16_t N16(HISO h, uint16_t v)
{
    return IsoPutNetShort(h, v);
}
// A number of a record, read for the partner.
inline uint32_t FromNet32(HISO h, uint32_t v)
{
    return IsoGetNetLong(h, v);
}
inline uint32_t FromNet32(HISO h, int32_t v)
{
    return IsoGetNetLong(h, static_cast<uint32_t>(v));
}
inline uint16_t FromNet16(HISO h, uint16_t v)
{
    return IsoGetNetShort(h, v);
}
// The body of a message as the record of its layout, by the record's decoder
// where it has one: its bytes over a zeroed record (a field past a short body
// reads 0), the numbers still in the partner's form.
template <class R>
R BodyAs(const Bytes &msg)
{
    const size_t head = std::min(msg.size(), sizeof(ISOMSGHDR));
    return kqz::ostest::RecordAs<R>(msg.data() + head, msg.size() - head);
}
// What the library server makes of an order the object server sent it: the
// body in own form, converted by the table of its code (empty when the body
// does not convert whole).
inline Bytes LibraryReads(HISO h, const Bytes &msg)
{
    namespace net = kqz::ls::net;
    const size_t head = std::min(msg.size(), sizeof(ISOMSGHDR));
    const uint8_t *body = msg.data() + head;
    const auto size = static_cast<uint32_t>(msg.size() - head);
    if (size < sizeof(LS_ORDER_HEADER))
        return {};
    Bytes own(size);
    if (net::ConvertFields(h, net::Way::kFromNetwork, LLsQueryGenericHeaderDesc, body, own.data(),
                           sizeof(LS_ORDER_HEADER))
            .fault != net::Fault::kNone)
        return {};
    LS_ORDER_HEADER hd;
    LsReadOrderHeader(own.data(), &hd);
    const kqz::ls::OrderFacts *facts = kqz::ls::FindOrderFacts(hd.usCode);
    if (!facts || net::ConvertOrderBody(h, net::Way::kFromNetwork, *facts, body, size, own.data(), size).stop !=
                      net::OrderStop::kNone)
        return {};
    return own;
}
inline LS_ORDER_HEADER OwnHeader(const Bytes &own)
{
    LS_ORDER_HEADER hd{};
    if (own.size() >= sizeof hd)
        LsReadOrderHeader(own.data(), &hd);
    return hd;
}
// An own-form text field without its trailing blanks.
inline std::string OwnText(const Bytes &own, uint32_t at, uint32_t width)
{
    if (own.size() < at + width)
        return {};
    std::string s(reinterpret_cast<const char *>(own.data()) + at, width);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
// A text field without its trailing blanks.
template <size_t W>
std::string TextOf(const char (&field)[W])
{
    std::string s(field, W);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
// The fields a test gives a normal order (store, retrieve, discard).
struct NormalFields {
    uint16_t code = kqz::ls::Wire(kqz::ls::ObjServCode::kStore);
    uint16_t sender = 7;
    std::string object = "00001.DOC.PART.1";
    std::string collection = "COLL1";
    std::string key = "KEY00000000000000000000000000000000000001";
    uint32_t size = 123456;
    char mode = '0', delivery = '0';
    std::string storageClass, mgmtClass;
    uint32_t retention = 0;
};

// A normal order's body as the library server writes it for the partner:
// its one writer, then the header and the fields in the partner's form.
inline Bytes NormalOrder(HISO h, const NormalFields &f)
{
    kqz::oswire::NormalOrder v;
    v.code = f.code;
    v.sender = f.sender;
    v.buildTime = 4242;
    v.clientValue = "ITEM000000000001";
    v.libTimestamp = "2026-12-18-08.00.00.000000";
    v.patron = "KQZADMIN";
    v.workstation = "KQZNET.HOST";
    v.mode = f.mode;
    v.delivery = f.delivery;
    v.objectName = f.object;
    v.objectKey = f.key;
    v.length = static_cast<int32_t>(f.size);
    v.objTimestamp = "2026-12-18-08.00.00.000000";
    v.collection = f.collection;
    v.storageClass = f.storageClass;
    v.mgmtClass = f.mgmtClass;
    v.retention = static_cast<int32_t>(f.retention);
    v.netType = 'L';
    v.netName = "HOST";
    v.nodeId = "NODE1";
    v.endpoint = "KQZODAOS";
    LBS_ORDER o = kqz::oswire::WriteNormalOrder(v);
    o.hdr = {N32(h, sizeof o), N16(h, f.sender), N16(h, f.code), 0};
    Bytes body(sizeof o);
    LsEncodeLbsOrder(&o, body.data());
    const kqz::oswire::Fields table = kqz::oswire::Of(kqz::oswire::kOsOrder);
    EXPECT_EQ(IsoPackNetFields(h, table.count, table.desc, body.data() + kqz::oswire::kHeader,
                               body.data() + kqz::oswire::kHeader, nullptr),
              0u);
    return body;
}

// A body of the common header alone, with any code (an order the server may not know).
inline Bytes HeaderOnly(HISO h, uint16_t code, uint16_t sender, uint32_t size = sizeof(LS_ORDER_HEADER))
{
    Bytes body(size, 0);
    LS_ORDER_HEADER hdr{N32(h, size), N16(h, sender), N16(h, code), 0};
    std::memcpy(body.data(), &hdr, std::min<std::size_t>(sizeof hdr, size));
    return body;
}

// A session from a client connection to a server endpoint, both in the test's
// process; the dispatch runs each order the client sends and the test reads
// the reply the dispatch sent back.
class SessionPair {
public:
    bool Open(const std::string &name)
    {
        if (IsoConnect((name + "S").c_str(), &serverConn_) != NO_ERROR ||
            IsoInitServer(serverConn_, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &endpoint_) != NO_ERROR ||
            IsoConnect((name + "C").c_str(), &clientConn_) != NO_ERROR)
            return false;
        std::atomic<bool> opened{false};
        std::thread opener([&] {
            (void)IsoInitClient(clientConn_, name.c_str(), 0, 0, 0, 0, &session_);
            opened = true;
        });
        // The session is accepted while the endpoint is read.
        while (!opened) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (IsoReceive(endpoint_, 50, &msg, &cb, &from) == NO_ERROR && msg)
                IsoFreeMsg(endpoint_, msg);
        }
        opener.join();
        return session_ != nullptr;
    }
    // Runs fn while the endpoint is read, so that a session's end is acknowledged there.
    template <typename Fn>
    void WhileReading(Fn fn)
    {
        std::atomic<bool> reading{true};
        std::thread reader([&] {
            while (reading && endpoint_) {
                void *msg = nullptr;
                ULONG cb = 0;
                HISO from = nullptr;
                if (IsoReceive(endpoint_, 20, &msg, &cb, &from) == NO_ERROR && msg)
                    IsoFreeMsg(endpoint_, msg);
            }
        });
        fn();
        reading = false;
        reader.join();
    }
    void Close()
    {
        WhileReading([&] {
            if (session_)
                IsoEndClient(clientConn_, session_);
        });
        if (endpoint_)
            IsoEndServer(serverConn_, endpoint_);
        if (clientConn_)
            IsoDisconnect(clientConn_);
        if (serverConn_)
            IsoDisconnect(serverConn_);
        session_ = nullptr;
        endpoint_ = nullptr;
        clientConn_ = serverConn_ = nullptr;
    }
    // Sends the body as one order message and runs it through the dispatch on
    // the server's side (its session marked as a partner of the other byte
    // order when asked); *reply the message that came back (empty: none).
    uint16_t Run(const Bytes &body, bool swapped, Bytes *reply, uint32_t hwnd = 0)
    {
        const auto cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + body.size());
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(session_, ISO_MSG_DATA, cb));
        if (!m)
            return 0xFFFF;
        if (!body.empty())
            std::memcpy(m + sizeof(ISOMSGHDR), body.data(), body.size());
        if (IsoSend(session_, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR)
            return 0xFFFF;
        void *msg = nullptr;
        ULONG got = 0;
        HISO from = nullptr;
        if (IsoReceive(endpoint_, 5000, &msg, &got, &from) != NO_ERROR || !msg)
            return 0xFFFF;
        if (swapped)
            static_cast<ISOHANDLE *>(from)->flConv |= ISO_CONV_SWAP;
        ISOSESSION *daemon = nullptr;
        const uint16_t rc = LbsProcessRequest(nullptr, nullptr, hwnd, 0, nullptr, serverConn_, from, msg, got, &daemon);
        IsoFreeMsg(endpoint_, msg);
        if (reply)
            *reply = Reply();
        return rc;
    }
    // The next message on the client's session, empty when none comes.
    Bytes Reply(ULONG wait = 2000)
    {
        void *msg = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session_, wait, &msg, &cb, nullptr) != NO_ERROR || !msg)
            return {};
        Bytes out(static_cast<const uint8_t *>(msg), static_cast<const uint8_t *>(msg) + cb);
        IsoFreeMsg(session_, msg);
        return out;
    }
    ISOCONNECTION *ServerConnection() const { return serverConn_; }
    ISOCONNECTION *ClientConnection() const { return clientConn_; }
    ISOSESSION *ClientSession() const { return session_; }
    ISOSERVER *Endpoint() const { return endpoint_; }
    // Plays the other server for one order the client sends on its own: takes
    // the order (kept in *order), sends the answer answer() builds for it, and
    // runs send meanwhile on the calling thread; send's result.
    template <typename Send, typename Answer>
    uint16_t Serve(Send send, Answer answer, Bytes *order)
    {
        std::atomic<bool> sent{false};
        std::thread peer([&] {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (IsoReceive(endpoint_, 5000, &msg, &cb, &from) != NO_ERROR || !msg)
                return;
            *order = Bytes(static_cast<uint8_t *>(msg), static_cast<uint8_t *>(msg) + cb);
            IsoFreeMsg(endpoint_, msg);
            const Bytes reply = answer(*order);
            if (!reply.empty()) {
                auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_DATA, static_cast<ULONG>(reply.size())));
                std::memcpy(r + sizeof(ISOMSGHDR), reply.data() + sizeof(ISOMSGHDR), reply.size() - sizeof(ISOMSGHDR));
                if (IsoSend(from, 0, static_cast<ULONG>(reply.size()), r, ISO_SEND_WHOLE) != NO_ERROR)
                    IsoFreeMsg(from, r);
            }
            // A session the sender ends on its way out is acknowledged here.
            while (!sent) {
                if (IsoReceive(endpoint_, 20, &msg, &cb, &from) == NO_ERROR && msg)
                    IsoFreeMsg(endpoint_, msg);
            }
        });
        const uint16_t rc = send();
        sent = true;
        peer.join();
        return rc;
    }

private:
    ISOCONNECTION *serverConn_ = nullptr, *clientConn_ = nullptr;
    ISOSERVER *endpoint_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

} // namespace ordtest

#endif
