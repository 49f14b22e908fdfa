// The entries of the catalogue lists, folder and work-basket contents, an
// item's content class and the folders that hold it.
#include "rcentry.h"

#include <unistd.h>

#include "kqz/dos_mem.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

constexpr uint32_t kRcBadClass = 901, kRcDuplicate = 905, kRcTooSmall = 914, kRcOverLimit = 920, kRcBadBasket = 934;
// The entry sizes convert between the caller's counts and the byte lengths of the service calls,
// in both directions.
constexpr uint32_t kWbEntry = sizeof(QHLWORKBASKET), kCcEntry = sizeof(LISTCCINFODATA),
                   kTocEntry = sizeof(LFOLDERTOCDATA), kIdEntry = sizeof(ITEMID);
// Replies are written straight into the caller's arrays, so these structures are the reply format
// itself. A new member or changed padding would shift each entry after the first, and the build
// stops here instead.
static_assert(kWbEntry == 102 && kCcEntry == 54 && kTocEntry == 56 && kIdEntry == 17);
constexpr uint32_t kCountRequest = kPidField + 2, kClassListRequest = kPidField + 4;
// 4 + 17 = 21. For the block requests this is also the offset at which the block's id comes back.
constexpr uint32_t kIdRequest = kPidField + QHL_ID_SIZE;
// The name field includes its NUL, and the 16-bit count stands before it, at offset 4.
constexpr uint32_t kWbNameField = QHL_WBNAME_MAX + 1, kWbItemsRequest = kPidField + 2 + kWbNameField;
constexpr uint32_t kClassNameSmallest = 3;

// On entry *cb is the room in the reply buffer, and after a successful call it is read as the
// number of bytes received.
uint32_t Call(const char *function, const std::vector<uint8_t> &req, void *reply, uint32_t *cb, uint32_t *serviceRc)
{
    return SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, function, const_cast<uint8_t *>(req.data()),
                          static_cast<uint32_t>(req.size()), reply, cb, serviceRc, kServiceTimeout);
}

// Gives a zeroed request with the process id filled in. The size must be at least 4, and text
// copied in later relies on the zeros for its terminator.
std::vector<uint8_t> Request(size_t size)
{
    std::vector<uint8_t> req(size, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    return req;
}

// The exit of a list: the broker's code when it failed, else the service's.
uint32_t Done(const char *fn, uint32_t rc, uint32_t serviceRc)
{
    // The service's code is logged as the second code even when the broker's is the one returned,
    // so both can be found in the log.
    return Exit(fn, rc ? rc : serviceRc, serviceRc, "Exit");
}

// Sends a request whose reply names an id block the broker hands over
// (its id at idAt), maps the block and has the broker drop its own mapping.
uint32_t TakeBlock(const char *fn, const char *function, const std::vector<uint8_t> &req, uint32_t idAt, void **ppBlock)
{
    // The request that releases the broker's mapping: the process id, then the block's id.
    constexpr uint32_t kFreeRequest = kPidField + 4;
    // The reply has the layout and size of the request, so the request must already include the
    // four bytes at idAt that receive the block's id.
    std::vector<uint8_t> reply(req.size(), 0);
    uint32_t cb = static_cast<uint32_t>(reply.size()), serviceRc = 0;
    uint32_t rc = Call(function, req, reply.data(), &cb, &serviceRc);
    // A reply too short to hold the id counts as a failure even with both codes 0, and
    // WF_RC_FAILED is returned then. Without this the zeros of the buffer would be taken as an id.
    if (rc || serviceRc || cb < idAt + 4)
        return Done(fn, rc, serviceRc ? serviceRc : WF_RC_FAILED);
    // Little-endian like the request fields: the bytes 10 02 00 00 (hex) give 0x210, which is 528.
    const uint32_t id = static_cast<uint32_t>(reply[idAt]) | static_cast<uint32_t>(reply[idAt + 1]) << 8 |
                        static_cast<uint32_t>(reply[idAt + 2]) << 16 | static_cast<uint32_t>(reply[idAt + 3]) << 24;
    void *pb = nullptr;
    // Mapped before the broker is told to let go, so this process doesn't ask for a block that the
    // broker has already released. The result is kept and judged only after the release below.
    const APIRET mr = DosGetIdMem(&pb, id);
    // The broker gives up its own mapping whether or not this one worked.
    std::vector<uint8_t> freeReq = Request(kFreeRequest);
    PutLe32(&freeReq[kPidField], id);
    uint32_t fcb = 0, freeRc = 0;
    rc = Call("FREESHAREDMEMSRV", freeReq, nullptr, &fcb, &freeRc);
    // Tested before the broker's code, because pb is usable only if the mapping worked. The
    // caller's pointer stays null.
    if (mr != NO_ERROR)
        return Exit(fn, mr, 0, "Exit, DosGetSharedMem failure");
    // When the release couldn't be delivered the whole operation counts as failed, so this process
    // gives up its own mapping too and the caller has nothing to free.
    if (rc) {
        DosFreeMem(pb);
        return Done(fn, rc, freeRc);
    }
    *ppBlock = pb;
    // From here the block belongs to the caller, who gives it back with QHLFREEITEMINFO.
    return Exit(fn, 0, 0, "Exit");
}

} // namespace

extern "C" {

// *pusNumWkBasket is the number of entries pList has room for on entry and the number delivered on
// return. The argument checks set it to 0 where they can, but after a failed broker call it still
// holds the number asked for, so look at the return code first.
uint32_t QHLLISTWORKBASKETS(uint16_t *pusNumWkBasket, QHLWORKBASKET *pList)
{
    const char *fn = "QHLLISTWORKBASKETS";
    Log(fn, 0, 0, "Entry");
    if (!pusNumWkBasket || !pList) {
        if (pusNumWkBasket)
            *pusNumWkBasket = 0;
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumWkBasket or WkBasketList.");
    }
    if (*pusNumWkBasket == 0)
        return Exit(fn, kRcTooSmall, 0, "Exit, input NumWkBasket=0, invalid value.");
    if (*pusNumWkBasket > QHL_MAX_WORKBASKETS) {
        *pusNumWkBasket = 0;
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of work baskets exceeds SBM maximum data size.");
    }
    std::vector<uint8_t> req = Request(kCountRequest);
    PutLe16(&req[kPidField], *pusNumWkBasket);
    // Room in bytes: 3 baskets make 306. The limit tested above keeps the product bounded.
    uint32_t cb = *pusNumWkBasket * kWbEntry, serviceRc = 0;
    const uint32_t rc = Call("LISTWORKBASKETSRV", req, pList, &cb, &serviceRc);
    // The length now tells how much came back, and 204 bytes mean 2 baskets. This depends on the
    // broker's code alone, so the count is also set when the service reports a code of its own.
    if (rc == 0)
        *pusNumWkBasket = static_cast<uint16_t>(cb / kWbEntry);
    return Done(fn, rc, serviceRc);
}

// Works like the list of work baskets, except that a refused call leaves the caller's count
// unchanged.
uint32_t QHLLISTCONTCLASSES(uint16_t *pusNumItems, LISTCCINFODATA *pList)
{
    const char *fn = "QHLLISTCONTCLASSES";
    Log(fn, 0, 0, "Entry");
    if (!pusNumItems)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumItems.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTooSmall, 0,
                    "Exit, NumItems specified for input = 0, should be Itemlist / sizeof(LISTCCINFODATA).");
    if (*pusNumItems > QHL_MAX_CONTCLASSES)
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of items exceeds SBM maximum data size.");
    if (!pList)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumItems.");
    std::vector<uint8_t> req = Request(kCountRequest);
    PutLe16(&req[kPidField], *pusNumItems);
    uint32_t cb = *pusNumItems * kCcEntry, serviceRc = 0;
    const uint32_t rc = Call("LISTCCINFOSRV", req, pList, &cb, &serviceRc);
    if (rc == 0)
        *pusNumItems = static_cast<uint16_t>(cb / kCcEntry);
    return Done(fn, rc, serviceRc);
}

// *pulNumClass changes its meaning: on entry it is the size of the buffer in bytes, on return the
// number of names in it. The names stand one behind the other, each with its NUL, and an empty
// name ends the list.
uint32_t QHLLISTINDEXCLASSES(uint32_t *pulNumClass, char *pszIxClassList)
{
    const char *fn = "QHLLISTINDEXCLASSES";
    Log(fn, 0, 0, "Entry");
    if (!pulNumClass || !pszIxClassList) {
        if (pulNumClass)
            *pulNumClass = 0;
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumClass or IxClassList.");
    }
    const uint32_t size = *pulNumClass;
    // Besides refusing a useless buffer, this guarantees room for the two NULs written below.
    if (size < kClassNameSmallest) {
        *pulNumClass = 0;
        return Exit(fn, kRcTooSmall, 0, "Exit, insufficient buffer allocated for Index Class List.");
    }
    if (size > QHL_MAX_CLASSLIST) {
        *pulNumClass = 0;
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of Class exceeds SBM maximum data size.");
    }
    // A failed or empty reply reads as an empty list.
    pszIxClassList[0] = pszIxClassList[1] = '\0';
    std::vector<uint8_t> req = Request(kClassListRequest);
    PutLe32(&req[kPidField], size);
    uint32_t cb = size, serviceRc = 0;
    const uint32_t rc = Call("LISTINDEXCLASSINFOSRV", req, pszIxClassList, &cb, &serviceRc);
    // Names are counted only within what the reply wrote, up to the empty one.
    uint32_t n = 0;
    // After a broker failure only the two bytes set above are looked at. Otherwise the end is what
    // the reply wrote, but not more than the buffer holds.
    const uint32_t end = rc == 0 ? std::min(cb, size) : 2;
    // For "AB", "CDE" and the closing empty name, 8 bytes in all, the loop stands at 0, 3 and 7,
    // stops on the NUL there and has counted 2.
    for (uint32_t at = 0; at < end && pszIxClassList[at] != '\0';) {
        // Bounded by the end of the reply, so a last name without a NUL doesn't lead the search
        // into memory beyond it.
        const uint32_t len = static_cast<uint32_t>(strnlen(pszIxClassList + at, end - at));
        // No NUL was found before the end: a name that was cut off isn't counted.
        if (at + len >= end)
            break;
        ++n;
        at += len + 1;
    }
    *pulNumClass = n;
    return Done(fn, rc, serviceRc);
}

uint32_t QHLLISTINDEXCLASSATTR(const char *pszClassName, uint16_t *pusNumItems, LISTICATTRDATA *pList)
{
    const char *fn = "QHLLISTINDEXCLASSATTR";
    // This entry has its own code for a bad class name, where the folder list gives kRcBadClass.
    // The entry size is asserted because the reply fills the caller's structures directly.
    constexpr uint32_t kRcClassName = 935, kAttrEntry = sizeof(LISTICATTRDATA);
    static_assert(kAttrEntry == 63);
    Log(fn, 0, 0, "Entry");
    if (!pszClassName)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for ClassName.");
    const size_t len = std::strlen(pszClassName);
    if (len == 0)
        return Exit(fn, kRcClassName, 0, "Exit, ClassName cannot be blank.");
    // Keeps the copy below inside the name field with at least one zero byte behind it.
    if (len > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcClassName, 0, "Exit, ClassName is invalid.");
    if (!pusNumItems || !pList)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumItems.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTooSmall, 0,
                    "Exit, NumItems specified for input = 0, should be Itemlist / sizeof(LISTICATTRDATA).");
    if (*pusNumItems > QHL_MAX_CLASSATTRS)
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of items exceeds SBM maximum data size.");
    std::vector<uint8_t> req = Request(kPidField + QHL_CLASSNAME_MAX + 1 + 4);
    std::memcpy(&req[kPidField], pszClassName, len);
    uint32_t cb = *pusNumItems * kAttrEntry, serviceRc = 0;
    // The service gets the room in bytes here, not a number of entries: for 3 attributes that is 3
    // * 63 = 189.
    PutLe32(&req[kPidField + QHL_CLASSNAME_MAX + 1], cb);
    const uint32_t rc = Call("LISTINDEXCLASSATTRSRV", req, pList, &cb, &serviceRc);
    if (rc == 0)
        *pusNumItems = static_cast<uint16_t>(cb / kAttrEntry);
    return Done(fn, rc, serviceRc);
}

// Delivers a shared block instead of filling a buffer of the caller. On success the caller owns
// the block and reads its texts with QHLITEMINFOTEXT.
uint32_t QHLLISTITEMINFO(const char *pszItemId, void **ppBlock)
{
    const char *fn = "QHLLISTITEMINFO";
    // The block's id comes back at offset 21 and the kind stands at 25, so the request is 29 bytes
    // long.
    constexpr uint32_t kBlockAt = kIdRequest, kKindAt = kBlockAt + 4, kRequestSize = kKindAt + 4; // 29
    constexpr uint32_t kKindBlock = 1;
    Log(fn, 0, 0, "Entry");
    // Set to null before the checks. TakeBlock stores a pointer only when it succeeds, so a
    // failure of either kind leaves null here.
    if (ppBlock)
        *ppBlock = nullptr;
    if (!pszItemId || !*pszItemId)
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, NULL pointer specified for ItemID Buffer.");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, Invalid Item ID");
    if (!ppBlock)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for the block.");
    std::vector<uint8_t> req = Request(kRequestSize);
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    PutLe32(&req[kKindAt], kKindBlock);
    // The slot at kBlockAt goes out as zeros and holds the block's id in the reply.
    return TakeBlock(fn, "LISTITEMINFOSRV", req, kBlockAt, ppBlock);
}

// Takes the same path as QHLLISTITEMINFO, but the request has no kind field and ends with the slot
// for the block's id: 21 + 4 = 25.
uint32_t QHLLISTFOLDERITEMSATTR(const char *pszFolderId, void **ppBlock)
{
    const char *fn = "QHLLISTFOLDERITEMSATTR";
    constexpr uint32_t kBlockAt = kIdRequest, kRequestSize = kBlockAt + 4; // 25
    Log(fn, 0, 0, "Entry");
    if (ppBlock)
        *ppBlock = nullptr;
    if (!pszFolderId || !*pszFolderId)
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, NULL pointer specified for ItemID Buffer.");
    if (!IsId(pszFolderId))
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, Invalid Item ID");
    if (!ppBlock)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for the block.");
    std::vector<uint8_t> req = Request(kRequestSize);
    std::memcpy(&req[kPidField], pszFolderId, QHL_ID_LEN);
    return TakeBlock(fn, "LISTFOLDERITEMATTRSRV", req, kBlockAt, ppBlock);
}

uint32_t QHLFREEITEMINFO(void *pBlock)
{
    // Releases this process's mapping of a block from either of the two entries above. Texts
    // obtained from it are invalid afterwards.
    return DosFreeMem(pBlock);
}

// Turns an offset stored in the block into a string, or null if it doesn't lead to one. The result
// points into the block, so it lasts only as long as the block is mapped.
const char *QHLITEMINFOTEXT(const void *pBlock, uint32_t ulOffset)
{
    // A text has to start behind the fixed structure and before the end of the block. The first
    // test also turns down offset 0.
    if (!pBlock || ulOffset < sizeof(QHLITEMINFO) || ulOffset >= QHL_ITEMINFO_SIZE)
        return nullptr;
    const char *p = static_cast<const char *>(pBlock) + ulOffset;
    // If the length found equals the bytes left, there is no NUL inside the block, and the text is
    // refused rather than read past its end.
    return strnlen(p, QHL_ITEMINFO_SIZE - ulOffset) < QHL_ITEMINFO_SIZE - ulOffset ? p : nullptr;
}

// pszClasses holds usNumClasses names one behind the other, each with its NUL, to limit the list
// to those index classes. With a count of 0 it may be null.
uint32_t QHLLISTFOLDERITEMS(const char *pszFolderId, uint16_t usNumClasses, const char *pszClasses,
                            uint16_t *pusNumItems, LFOLDERTOCDATA *pList)
{
    const char *fn = "QHLLISTFOLDERITEMS";
    Log(fn, 0, 0, "Entry");
    if (!IsId(pszFolderId))
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, invalid input FolderID.");
    if (!pusNumItems || !pList)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumItems or ItemList.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTooSmall, 0,
                    "Exit, NumItems specified for input = 0, should be Itemlist / sizeof(LFOLDERTOCDATA).");
    if (*pusNumItems > QHL_MAX_FOLDERITEMS)
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of items exceeds SBM maximum data size.");
    if (usNumClasses > QHL_MAX_CLASSFILTER)
        return Exit(fn, WF_RC_TOO_BIG, 0, "Exit, too many IndexClasses specified.");
    if (usNumClasses && !pszClasses)
        return Exit(fn, WF_RC_TOO_BIG, 0, "Exit, invalid pointer to the IndexClass array.");
    std::vector<std::string> classes;
    // The count is tested before p is used, so a null list with count 0 isn't read. Each step goes
    // past one name and its NUL: "AB" at 0, the next name at 3.
    for (const char *p = pszClasses; classes.size() < usNumClasses; p += std::strlen(p) + 1)
        classes.emplace_back(p);
    char text[96];
    for (size_t i = 0; i < classes.size(); ++i) {
        // The name is cut to 40 characters for this record because its length hasn't been checked
        // yet.
        std::snprintf(text, sizeof text, "IndexClass [%d] of [%d] specified = [%.40s].", static_cast<int>(i + 1),
                      static_cast<int>(classes.size()), classes[i].c_str());
        Log(fn, 0, 0, text);
        // The position logged as the second code counts from 0, while the text above counts from
        // 1.
        if (classes[i].empty() || classes[i].size() > QHL_CLASSNAME_MAX)
            return Exit(fn, kRcBadClass, static_cast<uint32_t>(i),
                        "Exit, illegal IndexClass [" + classes[i] + "] specified.");
        // Each name is compared only with those behind it, so a pair is looked at once and the
        // later one is reported: for A, B, A the position is 2.
        for (size_t j = i + 1; j < classes.size(); ++j)
            if (classes[j] == classes[i])
                return Exit(fn, kRcDuplicate, static_cast<uint32_t>(j),
                            "Exit, duplicate IndexClass [" + classes[i] + "] specified.");
    }
    // The head takes 4 + 17 + 2 + 2 = 25 bytes. The names are appended behind it, each with its
    // NUL, so the request grows with the filter.
    std::vector<uint8_t> req = Request(kPidField + QHL_ID_SIZE + 4);
    std::memcpy(&req[kPidField], pszFolderId, QHL_ID_LEN);
    PutLe16(&req[kPidField + QHL_ID_SIZE], *pusNumItems);
    PutLe16(&req[kPidField + QHL_ID_SIZE + 2], usNumClasses);
    for (const std::string &c : classes) {
        req.insert(req.end(), c.begin(), c.end());
        req.push_back(0);
    }
    uint32_t cb = *pusNumItems * kTocEntry, serviceRc = 0;
    const uint32_t rc = Call("LISTFOLDERTOCSRV", req, pList, &cb, &serviceRc);
    if (rc == 0)
        *pusNumItems = static_cast<uint16_t>(cb / kTocEntry);
    return Done(fn, rc, serviceRc);
}

// pszContentClass must hold nine bytes, because the reply is written directly into it with that
// length as its room.
uint32_t QHLLISTITEMCC(const char *pszItemId, char *pszContentClass)
{
    const char *fn = "QHLLISTITEMCC";
    Log(fn, 0, 0, "Entry");
    if (!pszItemId || !*pszItemId)
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, NULL pointer specified for ItemID Buffer.");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, Invalid Item ID");
    if (!pszContentClass)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for Content Class Buffer.");
    // Emptied before the call, so a failure that writes nothing still leaves a valid string.
    pszContentClass[0] = '\0';
    std::vector<uint8_t> req = Request(kIdRequest);
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    constexpr uint32_t kName = 9;
    uint32_t cb = kName, serviceRc = 0;
    const uint32_t rc = Call("LISTITEMCCSRV", req, pszContentClass, &cb, &serviceRc);
    // On success the last byte received becomes the NUL, at index 8 for a full reply of nine. On a
    // failure of either kind the string is emptied again, in case part of a reply was written.
    pszContentClass[rc == 0 && serviceRc == 0 && cb > 0 ? std::min(cb, kName) - 1 : 0] = '\0';
    return Done(fn, rc, serviceRc);
}

uint32_t QHLLISTFOLDERXREFITEM(const char *pszItemId, uint16_t *pusNumFolders, ITEMID *pFolders)
{
    const char *fn = "QHLLISTFOLDERXREFITEM";
    Log(fn, 0, 0, "Entry");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID.");
    if (!pusNumFolders || !pFolders)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for NumFolders or FolderList.");
    if (*pusNumFolders == 0)
        return Exit(fn, kRcTooSmall, 0,
                    "Exit, NumFolders specified for input = 0, should be FolderList / sizeof(ITEMID).");
    if (*pusNumFolders > QHL_MAX_ITEMIDS)
        return Exit(fn, kRcOverLimit, 0, "Exit, requested number of Folders exceeds SBM maximum data size.");
    // The item id is followed by the 16-bit number of folders wanted, at offset 21, which makes 23
    // bytes.
    std::vector<uint8_t> req = Request(kIdRequest + 2);
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    PutLe16(&req[kIdRequest], *pusNumFolders);
    uint32_t cb = *pusNumFolders * kIdEntry, serviceRc = 0;
    const uint32_t rc = Call("LISTFOLDERXREFITEMSRV", req, pFolders, &cb, &serviceRc);
    // 34 bytes received mean 34 / 17 = 2 folders. If the broker call failed, the number asked for
    // stays in place and says nothing about pFolders.
    if (rc == 0)
        *pusNumFolders = static_cast<uint16_t>(cb / kIdEntry);
    return Done(fn, rc, serviceRc);
}

uint32_t QHLLISTWBITEMS(const char *pszWorkBasket, uint16_t *pusNumItems, ITEMID *pItems)
{
    const char *fn = "QHLLISTWBITEMS";
    Log(fn, 0, 0, "Entry");
    // Sets the caller's count to 0 with each refusal, so a caller who only looks at the count sees
    // an empty list. The pointer is tested because a null count is itself one of the refused
    // cases.
    auto refuse = [&](uint32_t code, const std::string &text) {
        if (pusNumItems)
            *pusNumItems = 0;
        return Exit(fn, code, 0, text);
    };
    if (!pszWorkBasket || !pusNumItems || !pItems)
        return refuse(WF_RC_BAD_COUNT, "Exit, NULL specified for NumItems or WBItemList or WorkBasket.");
    if (*pusNumItems == 0)
        return refuse(kRcTooSmall, "Exit, invalid NumItems [0] input.");
    if (*pusNumItems > QHL_MAX_ITEMIDS)
        return refuse(kRcOverLimit, "Exit, invalid NumItems [" + std::to_string(*pusNumItems) + "] input.");
    // Measured only after the null check above. The upper limit leaves a zero byte behind the name
    // in its field.
    const size_t len = std::strlen(pszWorkBasket);
    if (len == 0)
        return refuse(kRcBadBasket, "Exit, invalid WorkBasket [].");
    if (len > QHL_WBNAME_MAX)
        return refuse(kRcBadBasket, "Exit, invalid WorkBasket [" + std::string(pszWorkBasket) + "].");
    std::vector<uint8_t> req = Request(kWbItemsRequest);
    PutLe16(&req[kPidField], *pusNumItems);
    // The name comes behind the count, at offset 6, unlike the other lists, where the id or name
    // is first.
    std::memcpy(&req[kPidField + 2], pszWorkBasket, len);
    uint32_t cb = *pusNumItems * kIdEntry, serviceRc = 0;
    const uint32_t rc = Call("LISTWBITEMSRV", req, pItems, &cb, &serviceRc);
    // The count is set from the reply only when the broker call worked. Otherwise it keeps the
    // number asked for, unlike after a refusal, which sets it to 0.
    if (rc == 0)
        *pusNumItems = static_cast<uint16_t>(cb / kIdEntry);
    return Done(fn, rc, serviceRc);
}

} // extern "C"
