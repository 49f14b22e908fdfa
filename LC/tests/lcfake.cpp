// The stand-in of lcfake.h.
#include "lcfake.h"

#include "kqz/bytes.h"
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzstor.h"
#include "lcext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>

namespace kqz::lcfake {
namespace {

std::mutex g_lock;
Fake g_fake;
// What the fake hands out as connections, stores and lists: distinct
// addresses that the client only passes back.
uint8_t g_daemon[1];
LSTSESSION g_store;
uint8_t g_list[sizeof(LSTLIST)];

uint16_t SwapLastDigits(uint16_t usCode)
{
    const uint16_t tens = usCode / 10 % 10, ones = usCode % 10;
    return static_cast<uint16_t>(usCode - tens * 10 - ones + ones * 10 + tens);
}

} // namespace

Fake &Reset()
{
    std::lock_guard lk(g_lock);
    g_fake = Fake{};
    return g_fake;
}

Fake &State()
{
    return g_fake;
}

std::vector<uint8_t> MakeReply(uint16_t usCode, int32_t lLibraryCode, size_t cb)
{
    std::vector<uint8_t> r(cb < LS_GENERIC_REPLY_LENGTH ? LS_GENERIC_REPLY_LENGTH : cb);
    bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    bytes::PutLe16(r.data() + 6, usCode);
    bytes::PutLe32(r.data() + 92, static_cast<uint32_t>(lLibraryCode));
    return r;
}

std::vector<uint8_t> MakeOrder(uint16_t usCode, size_t cb)
{
    std::vector<uint8_t> o(cb < 10 ? 10 : cb);
    bytes::PutLe32(o.data(), static_cast<uint32_t>(o.size()));
    bytes::PutLe16(o.data() + 6, usCode);
    return o;
}

std::vector<uint8_t> MakeResponse(const std::vector<std::vector<uint8_t>> &orders,
                                  const std::vector<std::vector<uint8_t>> &replies)
{
    lcblk::LibRequestBlock h{};
    h.usNumOrders = static_cast<uint16_t>(orders.size());
    h.ulTotalLength = lcblk::kHeaderSize;
    for (const auto &o : orders)
        h.ulTotalLength += static_cast<uint32_t>(o.size());
    h.ulRequestMode = lcblk::kModeOrdinary;
    std::vector<uint8_t> r(lcblk::kHeaderSize);
    lcblk::EncodeRequestHeader(h, r.data());
    for (const auto &o : orders)
        r.insert(r.end(), o.begin(), o.end());
    for (const auto &p : replies)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

LSTELEMHANDLE *MakeElement(std::vector<uint8_t> &bytes)
{
    static LSTSESSION holder{};
    LSTELEMHANDLE *p = nullptr;
    (void)LstLCMakeElementHandle(&holder, bytes.empty() ? nullptr : bytes.data(), static_cast<ULONG>(bytes.size()), 0,
                                 1, &p);
    return p;
}

void FreeElement(LSTELEMHANDLE *pElement)
{
    if (pElement)
        (void)LstLCFreeElement(pElement);
}

} // namespace kqz::lcfake

namespace kqz::lc::ext {

using kqz::lcfake::g_fake;

uint16_t DaemonConnect(const char *, DMNCONNECTION **ppDaemon)
{
    if (g_fake.rcDaemonConnect)
        return g_fake.rcDaemonConnect;
    ++g_fake.cDaemonConnects;
    *ppDaemon = reinterpret_cast<DMNCONNECTION *>(kqz::lcfake::g_daemon);
    return 0;
}

uint16_t DaemonDisconnect(DMNCONNECTION *)
{
    ++g_fake.cDaemonDisconnects;
    return 0;
}

bool DaemonEnded(DMNCONNECTION *)
{
    return g_fake.fDaemonEnded;
}

uint16_t DaemonReconnect(DMNCONNECTION *)
{
    if (g_fake.rcDaemonReconnect)
        return g_fake.rcDaemonReconnect;
    ++g_fake.cDaemonReconnects;
    return 0;
}

uint16_t DaemonDisconnectLibrary(DMNCONNECTION *, uint8_t)
{
    ++g_fake.cLibraryDisconnects;
    return 0;
}

void *DaemonRequestBlock(DMNCONNECTION *, ULONG cbBlock)
{
    return CmnGetStorage(cbBlock);
}

void DaemonReleaseBlock(DMNCONNECTION *, void *pBlock)
{
    (void)CmnFreeStorage(pBlock);
}

uint16_t DaemonEndRequest(DMNCONNECTION *, ULONG ulRequestNumber, uint8_t bPriority, uint16_t, ULONG cbBlock,
                          void *pBlock)
{
    std::lock_guard lk(kqz::lcfake::g_lock);
    const auto *pb = static_cast<const uint8_t *>(pBlock);
    if (g_fake.rcEndRequest)
        return g_fake.rcEndRequest;
    g_fake.requests.push_back({ulRequestNumber, bPriority, std::vector<uint8_t>(pb, pb + cbBlock)});
    lcblk::LibRequestBlock h;
    (void)lcblk::DecodeRequestHeader(pb, cbBlock, &h);
    std::vector<uint8_t> response(pb, pb + cbBlock);
    if (h.ulRequestMode != lcblk::kModeOrdinary) {
        auto r = kqz::lcfake::MakeReply(kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), g_fake.lConnectReplyCode);
        response.insert(response.end(), r.begin(), r.end());
    }
    size_t off = lcblk::kHeaderSize;
    for (uint16_t i = 0; i < h.usNumOrders && off + sizeof(LS_ORDER_HEADER) <= cbBlock; ++i) {
        LS_ORDER_HEADER oh;
        LsReadOrderHeader(pb + off, &oh);
        const uint16_t usCode = oh.usCode;
        std::vector<uint8_t> r;
        if (g_fake.replyOf)
            r = g_fake.replyOf(usCode, i);
        if (r.empty())
            r = kqz::lcfake::MakeReply(kqz::lcfake::SwapLastDigits(usCode), 0);
        response.insert(response.end(), r.begin(), r.end());
        off += oh.ulLength;
    }
    g_fake.responses[ulRequestNumber] = std::move(response);
    return 0;
}

uint16_t DaemonGetResponse(DMNCONNECTION *, LSTSESSION *, LSTLIST *, ULONG ulRequestNumber, ULONG,
                           LSTELEMHANDLE **ppResponse)
{
    std::lock_guard lk(kqz::lcfake::g_lock);
    auto it = g_fake.responses.find(ulRequestNumber);
    if (g_fake.fNoResponses || it == g_fake.responses.end())
        return LCERR_DMN_TIMEOUT;
    *ppResponse = kqz::lcfake::MakeElement(it->second);
    return *ppResponse ? 0 : LCERR_DMN_NO_MEMORY;
}

void RequestKey(ULONG ulRequestNumber, bool fResponse, char (&szKey)[10])
{
    std::snprintf(szKey, sizeof szKey, "%08lX%c", static_cast<unsigned long>(ulRequestNumber), fResponse ? 'B' : 'A');
}

uint16_t StoreConnect(const char *, const char *, const char *, LSTSESSION **ppStore)
{
    if (g_fake.rcStoreConnect)
        return g_fake.rcStoreConnect;
    ++g_fake.cStoreConnects;
    *ppStore = &kqz::lcfake::g_store;
    return 0;
}

uint16_t StoreDisconnect(LSTSESSION *)
{
    ++g_fake.cStoreDisconnects;
    return 0;
}

uint16_t StoreCreateList(LSTSESSION *, const char *, ULONG)
{
    return g_fake.rcCreateList;
}

uint16_t StoreDeleteList(LSTSESSION *, const char *)
{
    return 0;
}

uint16_t StoreOpenList(LSTSESSION *, const char *, LSTLIST **ppList)
{
    *ppList = reinterpret_cast<LSTLIST *>(kqz::lcfake::g_list);
    return 0;
}

uint16_t StoreCloseList(LSTLIST *)
{
    return 0;
}

LSTLIST *StoreCatalog(LSTSESSION *)
{
    return reinterpret_cast<LSTLIST *>(kqz::lcfake::g_list);
}

uint16_t StoreProbe(LSTLIST *, const char *pszKey)
{
    std::lock_guard lk(kqz::lcfake::g_lock);
    const size_t n = std::strlen(pszKey);
    if (n == 9 && pszKey[8] == 'B') {
        const ULONG ul = static_cast<ULONG>(std::strtoul(std::string(pszKey, 8).c_str(), nullptr, 16));
        if (g_fake.responses.count(ul))
            return 0;
    }
    return LCERR_LST_NOT_FOUND;
}

uint16_t StoreRemove(LSTLIST *, const char *)
{
    return 0;
}

uint16_t FreeResponse(LIBSESSION *, LSTELEMHANDLE *pResponse)
{
    ++g_fake.cResponsesFreed;
    kqz::lcfake::FreeElement(pResponse);
    return 0;
}

uint16_t WorkstationId(const char *, char (&szId)[18])
{
    std::snprintf(szId, sizeof szId, "KQZNET.FAKEWS");
    return 0;
}

} // namespace kqz::lc::ext
