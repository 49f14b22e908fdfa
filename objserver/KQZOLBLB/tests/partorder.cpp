// The part orders' wire form and the daemon's stand-in (partorder.h).
#include "partorder.h"

#include "kqzllnet.h"

#include "kqz/dos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);
// Stands in for a session with a partner of the other byte order: OrderBody and ReadReply convert
// against its flag, not against the session the bytes travel on.
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// Copies instead of casting the pointer because some reply fields, such as those at offsets 90 and
// 106, are not on a four-byte boundary.
uint32_t Own32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

pid_t StartDaemonStandIn(const std::string &dir)
{
    // A ready file left by an earlier run would end the wait below at once, so it goes before the
    // fork.
    fs::remove(dir + "/daemon-ready");
    const pid_t pid = fork();
    if (pid == 0) {
        execl(DAEMON_STANDIN, DAEMON_STANDIN, "KQZ.TEST.DAEMON", dir.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit keeps the child from running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    // Waits up to 800 x 25 ms, about 20 seconds, for the file to appear.
    for (int i = 0; i < 800 && !fs::exists(dir + "/daemon-ready"); ++i)
        DosSleep(25);
    return fs::exists(dir + "/daemon-ready") ? pid : -1;
}

// Sizes grow geometrically from 1 byte to 10 MiB: a count of 3 gives 1, 3238 and 10485760 bytes.
// The exponent divides by count - 1, so this expects at least two parts.
std::vector<std::string> JourneyParts(int count)
{
    std::vector<std::string> parts;
    for (int i = 0; i < count; ++i) {
        const auto size = static_cast<std::size_t>(std::pow(10.0 * 1024 * 1024, i / double(count - 1)));
        std::string bytes(size, '\0');
        // The part's index shifts the letters, so neighbouring parts differ from their first byte:
        // part 0 starts A, H, O and part 1 starts B, I, P.
        for (std::size_t b = 0; b < size; ++b)
            bytes[b] = static_cast<char>('A' + (b * 7 + static_cast<std::size_t>(i)) % 26);
        parts.push_back(std::move(bytes));
    }
    return parts;
}

std::vector<uint8_t> OrderBody(const PartOrder &order, bool swapped)
{
    kqz::oswire::NormalOrder v;
    v.code = order.code;
    v.sender = order.number;
    v.buildTime = 1234;
    v.libTimestamp = "2026-12-18-08.00.00.000000";
    v.patron = "PATRON";
    v.workstation = "KQZNET.TEST";
    v.mode = order.mode;
    v.delivery = order.delivery;
    v.objectName = order.name;
    v.objectKey = order.key;
    v.length = static_cast<int32_t>(order.size);
    v.objTimestamp = order.stamp;
    v.collection = order.collection;
    v.storageClass = order.stgClass;
    v.mgmtClass = order.mgtClass;
    v.netType = order.netType;
    v.netName = order.machine;
    v.nodeId = order.netId;
    v.endpoint = order.endpoint;
    const LBS_ORDER o = kqz::oswire::WriteNormalOrder(v);
    std::vector<uint8_t> body(sizeof o);
    LsEncodeLbsOrder(&o, body.data());
    kqz::ls::net::RowRun rows;
    // Converts in place, input and output being the same buffer; a null partner stands for a
    // session of this machine's byte order.
    EXPECT_EQ(kqz::ls::net::ConvertMessages(swapped ? &gSwapped : nullptr, kqz::ls::net::Way::kToNetwork, body.data(),
                                            body.data(), sizeof o, rows)
                  .stop,
              kqz::ls::net::MessageStop::kNone);
    return body;
}

// Unlike OrderBody this has no conversion step for a swapped partner: the numbers are written in
// this machine's order.
std::vector<uint8_t> EndTransBody(char commit)
{
    LBS_ENDTRANS_ORDER o{};
    LsWriteOrderHeader(&o.hdr, sizeof o, 7, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
    o.lStopwatch = 4321;
    o.chCommit = commit;
    std::vector<uint8_t> body(sizeof o);
    LsEncodeLbsEndTransOrder(&o, body.data());
    return body;
}

bool SendBody(ISOSESSION *session, const std::vector<uint8_t> &body, uint16_t isoCode)
{
    const auto cb = static_cast<ULONG>(kHead + body.size());
    auto *msg = static_cast<uint8_t *>(IsoAllocMsg(session, isoCode, cb));
    if (!msg)
        return false;
    std::memcpy(msg + kHead, body.data(), body.size());
    if (IsoSend(session, 0, cb, msg, ISO_SEND_WHOLE) == NO_ERROR)
        return true;
    // A message that was not sent still belongs to this side and is freed here; after a successful
    // send it is not touched again.
    IsoFreeMsg(session, msg);
    return false;
}

// Returns a default PartReply when nothing arrives within waitMs.
PartReply ReadReply(ISOSESSION *session, bool swapped, ULONG waitMs)
{
    PartReply r;
    void *in = nullptr;
    ULONG cb = 0;
    if (IsoReceive(session, waitMs, &in, &cb, nullptr) != NO_ERROR || !in)
        return r;
    // The first 8 body bytes hold the number and the code read unconditionally below; the check
    // also keeps cb - kHead from wrapping.
    if (cb >= kHead + 8) {
        // The library server's own conversion of the answer, for the session's byte order.
        const auto *b = static_cast<const uint8_t *>(in) + kHead;
        const HISO partner = swapped ? static_cast<HISO>(&gSwapped) : nullptr;
        // A field that does not fit whole in the body reads 0: with a 48-byte body the one at 44
        // is read and the one at 52 gives 0.
        auto get32 = [&](uint32_t at) {
            return at + 4 <= cb - kHead ? (partner ? IsoGetNetLong(partner, Own32(b + at)) : Own32(b + at)) : 0u;
        };
        uint16_t code;
        std::memcpy(&code, b + 6, 2);
        r.code = partner ? IsoGetNetShort(partner, code) : code;
        // Kept as the two raw bytes received, without the byte-order conversion the code gets.
        std::memcpy(r.number, b + 4, 2);
        r.size = get32(44);
        r.daemon = get32(52);
        r.result = get32(56);
        r.received = get32(90);
        r.requested = get32(94);
        r.answered = get32(106);
        r.sent = get32(110);
    }
    IsoFreeMsg(session, in);
    return r;
}
