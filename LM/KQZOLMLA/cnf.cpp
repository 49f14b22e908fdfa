// The configuration-data interface: records of users and programs kept as
// elements of the list manager, named by group and item.
//
// A record as the callers see it is a 72-byte head (group 31 bytes, item 41
// bytes, upper-cased, zero-padded) and exactly the data length the caller
// asks for: shorter data are padded with zeros, longer data cut, so record k
// always starts at k x (72 + length). Blocks are malloc'ed: CnfFree, the
// run-time library's free and the shared heap's free all release them.
#include "kqz/ascii.h"
#include "kqzlm.h"
#include "lmproto.h"
#include "lmwire.h"

#include "kqz/dos_base.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace proto = kqz::lm::proto;
namespace wire = kqz::lm::wire;

// Head size taken from the structure itself; the offsets 0 and 31 in PutHead and in CnfMergeData
// rely on its 31 + 41 = 72 byte layout without padding.
constexpr size_t kHead = sizeof(CNFRECORD);

// One parsed element of an enumeration answer. The views and the data pointer borrow from the
// answer block, so entries are dead once that block is freed. Without data requested, data stays
// null and cb stays 0.
struct Entry {
    std::string_view group, item;
    const unsigned char *data = nullptr;
    uint32_t cb = 0;
};

// Matches the word in any letter case; a null pointer counts as not ALL, so callers may test an
// optional argument directly.
bool IsAll(const char *p)
{
    return p && kqz::AsciiUpper(p) == "ALL";
}

// Turns a null pointer into a failed check, so the exported functions can hand their arguments
// over without testing them first.
bool Name(const char *p, size_t max)
{
    return p && wire::NameOk(p, max);
}

// Encodes and exchanges in one call. The writer w owns the encoded bytes and has to live until
// LstLCRequest returns. Requests that need only the result code leave ppAnswer and pcb at null.
APIRET Send(LSTSESSION *s, const proto::Request &req, void **ppAnswer = nullptr, ULONG *pcb = nullptr)
{
    const wire::Writer w = proto::EncodeRequest(req);
    return LstLCRequest(s, req.code, w.Bytes().data(), static_cast<ULONG>(w.Bytes().size()), ppAnswer, pcb);
}

// Asks for the elements of a list (group and item empty: all) and parses
// the answer; answer stays owned by the caller (the entries point into it).
APIRET Enumerate(LSTSESSION *s, const char *list, std::string_view group, std::string_view item, bool withData,
                 void *&answer, std::vector<Entry> &out)
{
    proto::Request req;
    req.code = proto::kEnumerate;
    req.list = list;
    req.group = group;
    req.item = item;
    // The flag also fixes the layout of the answer, so the parse loop below must test the same
    // withData that was sent.
    req.withData = withData;
    ULONG cb = 0;
    APIRET rc = Send(s, req, &answer, &cb);
    if (rc != NO_ERROR)
        return rc;
    wire::Reader r(answer, cb);
    uint32_t n = 0;
    // The answer starts with a 32-bit count, followed by group, item and, if asked for, data for
    // each element. An answer too short for what it announces ends as LM_RC_EXCHANGE, with the
    // entries read so far left in out.
    if (!r.U32(n))
        return LM_RC_EXCHANGE;
    // Growing the vector can throw; the callers are C entry points that report by code, so the
    // exception is turned into one here.
    try {
        for (uint32_t i = 0; i < n; ++i) {
            Entry e;
            if (!r.Name(e.group) || !r.Name(e.item) || (withData && !r.Data(e.data, e.cb)))
                return LM_RC_EXCHANGE;
            out.push_back(e);
        }
    } catch (const std::bad_alloc &) {
        return LM_RC_NO_MEMORY;
    }
    return NO_ERROR;
}

// Clears the head first, then copies at most 30 and 40 bytes, so the last byte of both fields
// stays zero and each is a terminated string. A 35-byte group would keep its first 30 bytes, and
// byte 30 would be the terminator.
void PutHead(unsigned char *p, std::string_view group, std::string_view item)
{
    std::memset(p, 0, kHead);
    std::memcpy(p, group.data(), std::min<size_t>(group.size(), 30));
    std::memcpy(p + 31, item.data(), std::min<size_t>(item.size(), 40));
}

} // namespace

extern "C" {

// Checks and upper-cases the name, then leaves the connection to LstConnectListMgr. The session
// pointer is cleared before the name checks, so a rejected name leaves null behind; a null
// pszServer selects LM_DEFAULT_SERVER.
KQZAPI APIRET CnfLogon(const char *pszServer, const char *pszName, ULONG ulOption, LSTSESSION **ppSession)
{
    if (!ppSession)
        return LM_RC_NULL_ARG;
    *ppSession = nullptr;
    if (!pszName || !*pszName)
        return LM_RC_BAD_NAME;
    if (std::strlen(pszName) > LM_MAX_LOGON)
        return LM_RC_NAME_TOO_LONG;
    std::string name = kqz::AsciiUpper(pszName);
    return LstConnectListMgr(pszServer ? pszServer : LM_DEFAULT_SERVER, name.c_str(), nullptr, ulOption, ppSession);
}

// Passes the code of LstDisconnectListMgr through, so a null session counts as success and an
// unknown one gives LM_RC_INVALID_LIST.
KQZAPI APIRET CnfLogoff(LSTSESSION *pSession)
{
    return LstDisconnectListMgr(pSession);
}

// Sends the encoded ticket as it stands, as the data of a kTicket request. Neither its seal nor
// its times are looked at on this side; the result is whatever code the exchange brings back.
KQZAPI APIRET CnfPresentTicket(LSTSESSION *pSession, const CNFTICKET *pTicket)
{
    if (!pTicket)
        return LM_RC_NULL_ARG;
    proto::Request req;
    req.code = proto::kTicket;
    // The explicit length matters: a ticket is binary and may contain zero bytes, at which a C
    // string would end.
    req.data = std::string_view(reinterpret_cast<const char *>(pTicket->abTicket), sizeof pTicket->abTicket);
    return Send(pSession, req);
}

// Reads the data of one item, or of all items of a group when the item is ALL, into a single block
// that the caller frees. ALL has this meaning for the item only; a group of that name is sent as
// an ordinary name. Finding nothing is an error here, LM_RC_NO_ELEMENT, unlike in CnfQueryData.
KQZAPI APIRET CnfReadData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                          ULONG cbData, ULONG, ULONG *pulCount, void **ppRecords, LSTELEMHANDLE ***pppElements)
{
    // Each output that is present is cleared before the argument checks, so even a call rejected
    // for a missing pointer leaves no old values in the others.
    if (pulCount)
        *pulCount = 0;
    if (ppRecords)
        *ppRecords = nullptr;
    // No caller keeps elements locked; handles are never given.
    if (pppElements)
        *pppElements = nullptr;
    if (!pulCount || !ppRecords)
        return LM_RC_NULL_ARG;
    if (!Name(pszList, LM_MAX_LIST) || !Name(pszGroup, LM_MAX_GROUP) || !Name(pszItem, LM_MAX_ITEM))
        return LM_RC_BAD_NAME;
    const bool all = IsAll(pszItem);
    std::string group = kqz::AsciiUpper(pszGroup);
    // An empty item in the request stands for all items of the group.
    std::string item = all ? std::string() : kqz::AsciiUpper(pszItem);
    void *answer = nullptr;
    std::vector<Entry> entries;
    APIRET rc = Enumerate(pSession, pszList, group, item, true, answer, entries);
    if (rc == NO_ERROR && entries.empty())
        rc = LM_RC_NO_ELEMENT;
    // With cbData 100 the stride is 172, so record 2 starts at byte 344 and its data at byte 416.
    const size_t stride = kHead + cbData;
    unsigned char *block = nullptr;
    if (rc == NO_ERROR) {
        // The division comes first so that the product in the second test cannot wrap where size_t
        // is 32 bits wide. The whole block must also fit a 32-bit size: with a stride of 172 that
        // allows 24,970,740 records.
        if (entries.size() > SIZE_MAX / stride || entries.size() * stride > 0xFFFFFFFFu) {
            rc = LM_RC_NO_MEMORY;
        } else {
            // calloc supplies the zero padding; the copy loop relies on it and writes only the
            // bytes that exist.
            block = static_cast<unsigned char *>(std::calloc(entries.size(), stride));
            if (!block)
                rc = LM_RC_NO_MEMORY;
        }
    }
    if (rc == NO_ERROR) {
        for (size_t k = 0; k < entries.size(); ++k) {
            unsigned char *rec = block + k * stride;
            PutHead(rec, entries[k].group, entries[k].item);
            // Copies the shorter of the two lengths. With cbData 8, an element of 3 bytes leaves 5
            // zero bytes behind it, and one of 20 bytes is cut to its first 8.
            std::memcpy(rec + kHead, entries[k].data, std::min<size_t>(entries[k].cb, cbData));
        }
        *pulCount = static_cast<ULONG>(entries.size());
        *ppRecords = block;
    }
    // Released only now because the entries point into the answer until the records are built.
    // This line is reached on failure too, where the answer may be null or only partly parsed.
    std::free(answer);
    return rc;
}

// Writes an element, or removes as much as the missing arguments leave open: no group destroys the
// list, no item removes the group, no data removes the one item. Only a null pointer widens the
// request this way; an empty string goes through the name check instead.
KQZAPI APIRET CnfWriteData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                           const void *pData, ULONG cbData, ULONG, LSTELEMHANDLE **)
{
    // Kept handles would be released first; this interface never gives any.
    if (!Name(pszList, LM_MAX_LIST))
        return LM_RC_BAD_NAME;
    proto::Request req;
    req.list = pszList;
    // Starts with the widest request and narrows the code as each further argument proves present
    // and valid. A bad name returns before anything is sent, so it cannot turn into a wider
    // removal.
    req.code = proto::kDestroy;
    if (!pszGroup)
        return Send(pSession, req);
    if (!Name(pszGroup, LM_MAX_GROUP))
        return LM_RC_BAD_NAME;
    req.group = kqz::AsciiUpper(pszGroup);
    req.code = proto::kRemoveGroup;
    if (!pszItem)
        return Send(pSession, req);
    if (!Name(pszItem, LM_MAX_ITEM))
        return LM_RC_BAD_NAME;
    req.item = kqz::AsciiUpper(pszItem);
    req.code = proto::kRemove;
    if (!pData)
        return Send(pSession, req);
    // Tested only when there are data to write; a removal ignores cbData.
    if (cbData > LM_MAX_DATA)
        return LM_RC_NO_MEMORY;
    // A non-null pData with cbData 0 still counts as a write, of an element with empty data.
    req.data = std::string_view(static_cast<const char *>(pData), cbData);
    req.code = proto::kWrite;
    return Send(pSession, req);
}

// Lists matching names without their data, as bare 72-byte heads. No match is a success with count
// 0 and a null block, so callers have to look at the count and not only at the code.
KQZAPI APIRET CnfQueryData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                           ULONG *pulCount, void **ppBlock)
{
    if (pulCount)
        *pulCount = 0;
    if (ppBlock)
        *ppBlock = nullptr;
    if (!pulCount || !ppBlock)
        return LM_RC_NULL_ARG;
    // The item gets a plain length check rather than Name, since null and the empty string are
    // valid here and mean every item.
    if (!Name(pszGroup, LM_MAX_GROUP) || (pszItem && std::strlen(pszItem) > LM_MAX_ITEM) || !Name(pszList, LM_MAX_LIST))
        return LM_RC_BAD_NAME;
    std::string group = IsAll(pszGroup) ? std::string() : kqz::AsciiUpper(pszGroup);
    // Once the group is ALL the item is dropped as well, whatever it says: group ALL with item X
    // lists the whole list, not item X of each group.
    std::string item =
        group.empty() || !pszItem || !*pszItem || IsAll(pszItem) ? std::string() : kqz::AsciiUpper(pszItem);
    void *answer = nullptr;
    std::vector<Entry> entries;
    APIRET rc = Enumerate(pSession, pszList, group, item, false, answer, entries);
    if (rc == NO_ERROR && !entries.empty()) {
        auto *block = static_cast<unsigned char *>(std::calloc(entries.size(), kHead));
        if (!block) {
            rc = LM_RC_NO_MEMORY;
        } else {
            for (size_t k = 0; k < entries.size(); ++k)
                PutHead(block + k * kHead, entries[k].group, entries[k].item);
            *pulCount = static_cast<ULONG>(entries.size());
            *ppBlock = block;
        }
    }
    std::free(answer);
    return rc;
}

// Merges two record arrays by item name and returns the data parts alone, packed without heads.
// All records of the first array are taken, then those of the second whose item the first lacks.
// With items A, B and then B, C the result is the data of A, B and C, with B from the first array.
// Groups are not compared, and items repeated inside one array are all kept.
KQZAPI APIRET CnfMergeData(const void *pFirst, ULONG cFirst, const void *pSecond, ULONG cSecond, ULONG cbData,
                           ULONG *pulCount, void **ppArray)
{
    if (!pulCount || !ppArray)
        return LM_RC_NULL_ARG;
    *pulCount = 0;
    *ppArray = nullptr;
    // A null array is accepted as long as its count is 0.
    if ((cFirst && !pFirst) || (cSecond && !pSecond))
        return LM_RC_NULL_ARG;
    const size_t stride = kHead + cbData;
    const auto *first = static_cast<const unsigned char *>(pFirst);
    const auto *second = static_cast<const unsigned char *>(pSecond);
    // strnlen keeps the read inside the 41-byte item field even if that field holds no terminator.
    auto itemOf = [](const unsigned char *rec) {
        return std::string_view(reinterpret_cast<const char *>(rec) + 31,
                                strnlen(reinterpret_cast<const char *>(rec) + 31, 41));
    };
    std::vector<const unsigned char *> picked;
    try {
        for (ULONG i = 0; i < cFirst; ++i)
            picked.push_back(first + i * stride);
        for (ULONG j = 0; j < cSecond; ++j) {
            const unsigned char *rec = second + j * stride;
            bool known = false;
            // Compares with the first array only, not with what was already picked from the
            // second; that is why repeats inside the second array survive.
            for (ULONG i = 0; i < cFirst && !known; ++i)
                known = itemOf(first + i * stride) == itemOf(rec);
            if (!known)
                picked.push_back(rec);
        }
    } catch (const std::bad_alloc &) {
        return LM_RC_NO_MEMORY;
    }
    if (picked.empty())
        return NO_ERROR;
    // With no data length there is nothing to pack, but the number of merged records is still
    // reported, with a null array.
    if (cbData == 0) {
        *pulCount = static_cast<ULONG>(picked.size());
        return NO_ERROR;
    }
    auto *out = static_cast<unsigned char *>(std::calloc(picked.size(), cbData));
    if (!out)
        return LM_RC_NO_MEMORY;
    for (size_t k = 0; k < picked.size(); ++k)
        std::memcpy(out + k * cbData, picked[k] + kHead, cbData);
    *pulCount = static_cast<ULONG>(picked.size());
    *ppArray = out;
    return NO_ERROR;
}

// Strips the heads from an array of records and packs the data into pTarget, which must hold
// cRecords x cbData bytes. With cbData 16, the data of record 1 are read from byte 160 (88 + 72)
// and written to byte 16. The areas must not overlap, because memcpy is used.
KQZAPI ULONG CnfCopyData(void *pTarget, const void *pRecords, ULONG cRecords, ULONG cbData)
{
    if (!pTarget || !pRecords)
        return 0;
    auto *dst = static_cast<unsigned char *>(pTarget);
    const auto *src = static_cast<const unsigned char *>(pRecords);
    // The index is widened to size_t before it is multiplied, so the offsets are not computed in
    // ULONG.
    for (ULONG k = 0; k < cRecords; ++k)
        std::memcpy(dst + size_t{k} * cbData, src + size_t{k} * (kHead + cbData) + kHead, cbData);
    return cRecords;
}

// Takes the address of the caller's pointer, not the block itself, although the parameter is a
// plain void pointer. The pointer is set to null afterwards, so a second call on the same variable
// frees nothing.
KQZAPI void CnfFree(void *ppBlock)
{
    if (!ppBlock)
        return;
    void **pp = static_cast<void **>(ppBlock);
    std::free(*pp);
    *pp = nullptr;
}

} // extern "C"
