// Fuzz target: every order and answer an object server decodes comes from the
// network. Each input is one message for one decoder, from a partner of either
// byte order: the orders of every layout, the end of transaction, the remote
// migration with its part, the move-from reply, the remote migration's and the
// discard's replies, the library server's answers and the request daemon's
// answers 1643 and 1565. The message lives in a buffer of exactly its size, so
// the address sanitizer sees any read past its end; a decoded text that is not
// terminated within its field, or a part that does not lie inside the message,
// ends the run.
#include "kqzlbdmsg.h"
#include "kqzlbord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};
ISOHANDLE gSame{0, 0, 0};

template <std::size_t N>
void Terminated(const char (&text)[N])
{
    if (strnlen(text, N) == N)
        std::abort();
}

void Inside(const uint8_t *part, uint32_t size, const uint8_t *msg, std::size_t cb)
{
    if (part && (part < msg || part + size > msg + cb))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    HISO h = (mode & 0x80) ? static_cast<HISO>(&gSwapped) : static_cast<HISO>(&gSame);
    const std::size_t cb = size - 1;
    // Exactly the message's bytes: nothing lies behind them.
    std::unique_ptr<uint8_t[]> msg(new uint8_t[cb ? cb : 1]);
    if (cb)
        std::memcpy(msg.get(), data + 1, cb);
    const uint8_t *m = msg.get();
    const auto n = static_cast<uint32_t>(cb);
    switch (mode & 0x0F) {
    case 0: {
        LBS_NORMAL_ORDER o;
        if (LbsUnpackNormalLSOrder(h, m, n, &o) == 0) {
            Terminated(o.szObjectName);
            Terminated(o.szCollection);
            Terminated(o.szEndpoint);
            Terminated(o.szElementKey);
        }
        break;
    }
    case 1: {
        LBS_REPLACE_ORDER o;
        if (LbsUnpackReplaceOrder(h, m, n, &o) == 0) {
            Terminated(o.szSrcObjectName);
            Terminated(o.szTgtCollection);
        }
        break;
    }
    case 2: {
        LBS_MOVETO_ORDER o;
        if (LbsUnpackMoveToOrder(h, m, n, &o) == 0) {
            Terminated(o.szServer);
            Terminated(o.szTgtObjectName);
        }
        break;
    }
    case 3: {
        LBS_MOVEFROM_ORDER o;
        if (LbsUnpackMoveFromOrder(h, m, n, &o) == 0)
            Terminated(o.szObjectName);
        break;
    }
    case 4: {
        LBS_OBJSMS_ORDER o;
        if (LbsUnpackObjSMSOrder(h, m, n, &o) == 0)
            Terminated(o.szMgmtClass);
        break;
    }
    case 5: {
        LBS_MIGRATE_ORDER o;
        if (LbsUnpackMigrateOrder(h, m, n, &o) == 0) {
            Terminated(o.szObjectName);
            Inside(o.pbPart, o.ulSize, m, cb);
        }
        break;
    }
    case 6: {
        LBS_ENDTRANS o;
        (void)LbsUnpackEndTransOrder(h, m, n, &o);
        (void)LbsOrderCode(h, m, n);
        break;
    }
    case 7: {
        uint32_t values[3];
        const uint8_t *part = nullptr;
        uint32_t partSize = 0;
        if (LbsDecodeMoveFromReply(h, m, n, values, &part, &partSize) == 0)
            Inside(part, partSize, m, cb);
        break;
    }
    case 8: {
        uint32_t result = 0;
        (void)LbsDecodeMigrateReply(h, m, n, &result);
        (void)LbsDecodeDiscardReply(h, m, n, &result);
        break;
    }
    case 9: {
        int32_t result = 0;
        uint16_t function = 0;
        char name[27];
        for (const auto &[expected, code] : {std::pair<uint32_t, uint16_t>{LBS_LSCONNECT_ANSWER_SIZE, 1043},
                                             {LBS_LSREPLY_ANSWER_SIZE, 2212},
                                             {LBS_LSREPLY_ANSWER_SIZE, 1143}})
            if (LbsDecodeLSAnswer(h, m, n, expected, code, &result, &function, name) == 0)
                Terminated(name);
        break;
    }
    default: {
        kqz::dmsg::Answer a;
        if (kqz::dmsg::DecodeAnswer(h, m, n, a))
            Inside(a.bytes, a.size, m, cb);
        kqz::dmsg::PartHead p;
        if (cb > kqz::dmsg::kHead)
            (void)kqz::dmsg::DecodePart(h, m + kqz::dmsg::kHead, n - kqz::dmsg::kHead, p);
        break;
    }
    }
    return 0;
}
