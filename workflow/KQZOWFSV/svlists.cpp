// The read-only lists: catalogue lists, folder and work-basket contents, an
// item's content class and the folders that hold it.
#include "svframe.h"
#include "svroutines.h"

#include "kqzfmadmin.h"
#include "kqzfmlookup.h"
#include "kqzfmtoc.h"
#include "kqzfmwf.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kqz;
using kqz::wfsv::Frame;
using kqz::wfsv::kIdField;
using kqz::wfsv::kPidField;

constexpr ULONG kRcNoClass = 905, kRcTooSmall = 914, kRcEmpty = 919, kRcNoBasket = 934;
// The two kLibTocBad codes mean the same to ReadFailure: the id that was asked for names nothing.
constexpr ULONG kLibNoMemory = 5001, kLibNoBaskets = 8456, kLibTocBad1 = 6236, kLibTocBad2 = 6238;

// Work-basket list: request pid, count; 102-byte entries of id and name.
constexpr ULONG kWbRequest = kPidField + 2;
// An entry is 17 bytes of id followed by 85 of name, 102 in all, with no gap between them.
constexpr size_t kWbEntry = 102, kWbIdField = 17, kWbNameAt = 17, kWbNameField = 85;
// Content-class list: request pid, count; 54-byte entries of name and description.
constexpr ULONG kCcRequest = kPidField + 2;
// 9 bytes of name and 45 of description make the 54.
constexpr size_t kCcEntry = 54, kCcNameField = 9, kCcDescAt = 9, kCcDescField = 45;
// Index-class names: request pid, buffer size.
constexpr ULONG kIcRequest = kPidField + 4;
// Folder contents: pid, folder id, count, class count, names; 56-byte entries.
constexpr size_t kTocFolderAt = kPidField, kTocCountAt = kPidField + kIdField, kTocClassesAt = kTocCountAt + 2,
                 kTocNamesAt = kTocClassesAt + 2;
// Id at 0, type at 17, class name at 19 with 37 bytes, 56 in all. LISTFOLDERITEMATTRSRV in
// svitem.cpp reads these entries back with offsets of its own, so a change here must be made there
// too.
constexpr size_t kTocEntry = 56, kTocTypeAt = 17, kTocClassAt = 19, kTocClassField = 37;
// A request that names more classes than this is refused, not shortened.
constexpr size_t kMaxClassFilter = 10;
// Content class of an item: pid, item id; a name of at most 8 characters.
constexpr ULONG kCcItemRequest = kPidField + kIdField;
// Eight characters and the NUL, the longest name LISTITEMCCSRV sends.
constexpr ULONG kCcNameReply = 9;
// Folders of an item: pid, item id, count; 17-byte ids.
constexpr ULONG kXrefRequest = kPidField + kIdField + 2;
constexpr ULONG kXrefFolders = 2;
constexpr USHORT kAffiliatedBase = 128;
// Work-basket items: pid, count, name; 17-byte ids.
constexpr size_t kWbiCountAt = kPidField, kWbiNameAt = kPidField + 2, kWbiNameField = 81;
// 4 + 2 + 81 = 87 bytes, and the request must be exactly that long.
constexpr ULONG kWbiRequest = kWbiNameAt + kWbiNameField;
// The most entries the work area below can hold: 642 * 102 = 65484 fits in 65536, while 643 would
// need 65586. Change the two together.
constexpr USHORT kWbListAll = 642;
constexpr size_t kWbWorkArea = 65536;

// Classes of the library's own that a caller never files into.
constexpr const char *kSystemClasses[] = {"KQZ$CC", "KQZ$WB", "KQZ$WF", "KQZ$INDX", "KQZ$VIEW", "KQZ$SC"};

// A release the log shows as a library call.
void FreeLogged(Frame &f, uintptr_t block)
{
    // Nothing is called or logged for a null block, so callers may pass whatever pointer the
    // library left.
    if (!block)
        return;
    RCSTRUCT *rc = f.Call("ZarUdiFree");
    ZarUdiFree(f.session(), reinterpret_cast<void *>(block), rc);
    f.Returned("Exit");
}

// The code of a failed table-of-contents or cross-reference read: the
// library's codes for an id that names nothing become missing, its
// out-of-memory 916; the text is logged as the call's outcome.
ULONG ReadFailure(Frame &f, LONG r, ULONG missing, const char *missingText)
{
    // The caller chooses what an unknown id means: WF_RC_BAD_FOLDER for a folder, WF_RC_BAD_ITEM
    // for an item, 934 for a work basket. A code that is not recognised comes back unchanged.
    const ULONG code = static_cast<ULONG>(r);
    const ULONG result = code == kLibTocBad1 || code == kLibTocBad2 ? missing
                         : code == kLibNoMemory                     ? WF_RC_NO_MEMORY
                                                                    : code;
    f.Returned(result == missing           ? missingText
               : result == WF_RC_NO_MEMORY ? "Exit, unable to allocate enough memory."
                                           : "Exit, API call failed.");
    return result;
}

// max bounds how far the source is read and field bounds what is written. The field is cleared
// first, so the rest of it is zero and a NUL always ends the text: a 17-byte field takes at most
// 16 characters.
void PutText(uint8_t *at, size_t field, const char *text, size_t max)
{
    std::memset(at, 0, field);
    std::memcpy(at, text, std::min(strnlen(text, max), field - 1));
}

// True only if the call succeeded and the flag word, the pointer and the count are all non-zero. A
// successful but empty answer is therefore false, and each caller decides what that means.
bool HasList(LONG code, const RCSTRUCT &rc)
{
    return code == 0 && rc.usParam && rc.ulParam1 && rc.ulParam2;
}

// A table of contents read into entries: the library's code, the count in
// *count; the handle is closed by CloseToc.
LONG ReadToc(Frame &f, char *id, const std::vector<USHORT> &classes, RCSTRUCT **rcOut)
{
    // Through *rcOut the callers take the entry count from usParam, the entries from ulParam1 and
    // the handle for CloseToc from ulParam2.
    RCSTRUCT *rc = f.Call("ZarUdiGetTOC");
    // An empty class list is passed as a count of 0 with a null pointer, which is how a listing
    // without a class filter is asked for.
    LONG r = ZarUdiGetTOC(f.session(), id, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH,
                          static_cast<USHORT>(classes.size()),
                          classes.empty() ? nullptr : const_cast<USHORT *>(classes.data()), nullptr, nullptr, rc);
    *rcOut = rc;
    return r;
}

// Callers close only after their last use of the entries. With a null handle the library call is
// skipped, but the log still gets its pair of lines.
void CloseToc(Frame &f, uintptr_t handle)
{
    RCSTRUCT *rc = f.Call("Qx3CLoseTOC");
    if (handle)
        Qx3CloseTOC(f.session(), reinterpret_cast<TOCCONTROLSTRUCT *>(handle), nullptr, rc);
    f.Returned("Exit");
}

} // namespace

extern "C" {

// Also run by LISTWBITEMSRV on a buffer of its own, so the entry layout and the count-limited
// reply are relied on inside this file too.
ULONG LISTWORKBASKETSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTWORKBASKETSRV");
    f.Misc("Entry");
    if (f.input() != kWbRequest)
        return f.ShortInput();
    // The smaller of what the caller asked for and what its buffer holds: asking for 100 with 4096
    // bytes gives 4096 / 102 = 40.
    const size_t capacity = std::min<size_t>(bytes::GetLe16(f.in() + kPidField), f.capacity() / kWbEntry);
    RCSTRUCT *rc = f.Call("Qx3ListWorkBaskets");
    const LONG r = Qx3ListWorkBaskets(f.session(), nullptr, rc);
    // Noted at once because the release at the end needs it on each path, including those with no
    // list.
    const uintptr_t block = rc->ulParam1;
    ULONG result = 0;
    char text[128];
    if (HasList(r, *rc)) {
        size_t count = rc->ulParam2;
        // Too many baskets is not a total failure: the first capacity entries are still sent,
        // together with 914. The message is formatted before count is lowered, so it shows the
        // full number.
        if (count > capacity) {
            result = kRcTooSmall;
            std::snprintf(text, sizeof text, "Exit, returned WBs [%d] exceeds SBM/Requester buffer [%d]",
                          static_cast<int>(count), static_cast<int>(capacity));
            count = capacity;
        } else
            std::snprintf(text, sizeof text, "Exit, returned WBs = [%d]", static_cast<int>(count));
        const auto *list = reinterpret_cast<const WFLISTSTRUCT *>(block);
        std::vector<uint8_t> reply(count * kWbEntry, 0);
        for (size_t i = 0; i < count; ++i) {
            PutText(&reply[i * kWbEntry], kWbIdField, list[i].itemidWF, FM_ITEMID_SIZE - 1);
            PutText(&reply[i * kWbEntry + kWbNameAt], kWbNameField, list[i].szWorkFlowName, FM_WB_NAME_SIZE - 1);
        }
        f.Reply(reply.data(), reply.size());
    } else if (r == 0 || static_cast<ULONG>(r) == kLibNoBaskets) {
        // A successful call without a list and the library's own no-baskets code are both reported
        // as 919.
        result = kRcEmpty;
        std::snprintf(text, sizeof text, "Exit, no Work Baskets found");
    } else if (static_cast<ULONG>(r) == kLibNoMemory) {
        result = WF_RC_NO_MEMORY;
        std::snprintf(text, sizeof text, "Exit, unable to allocate enough memory");
    } else {
        result = static_cast<ULONG>(r);
        std::snprintf(text, sizeof text, "Exit, unknown QM error");
    }
    // Each branch above has filled text, so the outcome is logged once here, before the block is
    // released.
    f.Returned(text);
    FreeLogged(f, block);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Works like the work-basket list, but accepts a request longer than the minimum and logs no text
// about the counts.
ULONG LISTCCINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTCCINFOSRV");
    f.Misc("Entry");
    if (f.input() < kCcRequest)
        return f.ShortInput();
    const size_t capacity = std::min<size_t>(bytes::GetLe16(f.in() + kPidField), f.capacity() / kCcEntry);
    RCSTRUCT *rc = f.Call("Qx3ListContentClasses");
    const LONG r = Qx3ListContentClasses(f.session(), 0, nullptr, rc);
    const uintptr_t block = rc->ulParam1;
    // Starts as the library's code, so an empty but successful list returns 0 with no reply, where
    // LISTWORKBASKETSRV would give 919.
    ULONG result = static_cast<ULONG>(r);
    if (HasList(r, *rc)) {
        size_t count = rc->ulParam2;
        if (count > capacity) {
            count = capacity;
            // Overwrites a 0, since HasList has already required success; the entries that fit are
            // still sent.
            result = kRcTooSmall;
        }
        const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(block);
        std::vector<uint8_t> reply(count * kCcEntry, 0);
        for (size_t i = 0; i < count; ++i) {
            PutText(&reply[i * kCcEntry], kCcNameField, list[i].szCCName, FM_CCNAME_SIZE - 1);
            PutText(&reply[i * kCcEntry + kCcDescAt], kCcDescField, list[i].szCCDesc, FM_CCDESC_SIZE - 1);
        }
        f.Reply(reply.data(), reply.size());
    }
    f.Returned("Exit");
    f.Free(block);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Replies with names of varying length, each ended by a NUL, and one more NUL to close the list.
ULONG LISTINDEXCLASSINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTINDEXCLASSINFOSRV");
    f.Misc("Entry");
    if (f.input() != kIcRequest)
        return f.ShortInput();
    // The limit in bytes for the whole reply, taken from the caller's stated size but never above
    // the real capacity.
    const size_t end = std::min<size_t>(bytes::GetLe32(f.in() + kPidField), f.capacity());
    RCSTRUCT *rc = f.Call("ZarUdiListClasses");
    const LONG r = ZarUdiListClasses(f.session(), 0, nullptr, rc);
    const uintptr_t block = rc->ulParam1;
    ULONG result = 0;
    if (HasList(r, *rc)) {
        const auto *names = reinterpret_cast<const NAMESTRUCT *>(block);
        const size_t total = rc->ulParam2;
        std::vector<uint8_t> reply;
        for (size_t i = 0; i < total; ++i) {
            const char *name = names[i].szName;
            // The comparison is exact and case-sensitive; a match is left out without affecting
            // the result.
            if (std::any_of(std::begin(kSystemClasses), std::end(kSystemClasses),
                            [&](const char *s) { return std::strcmp(s, name) == 0; }))
                continue;
            const size_t len = strnlen(name, FM_LK_NAME_SIZE - 1);
            // Room for the name, its NUL and the list's closing NUL.
            if (reply.size() + len + 2 > end) {
                // A name that does not fit is passed over, but the loop goes on, so a shorter one
                // later may still get in. With a limit of 10, a 5-letter name takes 6 bytes, a
                // 4-letter one is skipped (6 + 4 + 2 = 12), and a 2-letter one fits exactly (6 + 2
                // + 2 = 10).
                result = kRcTooSmall;
                continue;
            }
            reply.insert(reply.end(), name, name + len);
            reply.push_back(0);
            char text[96];
            std::snprintf(text, sizeof text, "IndexClass [%d] of [%d] = [%s].", static_cast<int>(i + 1),
                          static_cast<int>(total), name);
            f.Misc(text);
        }
        // With no names the reply is two NULs, an empty name and the closing one.
        if (reply.empty())
            reply.push_back(0);
        reply.push_back(0);
        // The loop keeps room for the closing NUL, so this can fail only for the empty list, when
        // the limit is under 2 bytes.
        if (reply.size() <= end)
            f.Reply(reply.data(), reply.size());
        f.Misc("Exit");
    } else if (static_cast<ULONG>(r) == kLibNoMemory) {
        result = WF_RC_NO_MEMORY;
        f.Returned("Exit, unable to allocate enough memory.");
    } else {
        result = static_cast<ULONG>(r);
        f.Returned("Exit, API call failed.");
    }
    // The names were copied into reply, so the block can go now.
    FreeLogged(f, block);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Class names in the request are first turned into ids, then the table of contents is read with
// them as a filter, and each entry's class id is turned back into a name. LISTFOLDERITEMATTRSRV
// calls this too, with no class names.
ULONG LISTFOLDERTOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTFOLDERTOCSRV");
    std::string folder = f.Field(kTocFolderAt, kIdField);
    f.Misc("Entry, input Folder[" + folder + "].");
    // The fixed part is 4 + 17 + 2 + 2 = 25 bytes; names are needed only when the class count is
    // not 0.
    if (f.input() < kTocNamesAt)
        return f.ShortInput();
    const size_t wanted = bytes::GetLe16(f.in() + kTocCountAt);
    const size_t nClasses = bytes::GetLe16(f.in() + kTocClassesAt);
    std::vector<std::string> names;
    for (size_t at = kTocNamesAt, i = 0; i < nClasses; ++i) {
        // Both checks sit inside the loop, so a class count of 0 passes with no name bytes at all.
        // A count above 10 is refused on the first pass, and a count larger than the names
        // supplied is refused once the input runs out.
        if (at >= f.input() || nClasses > kMaxClassFilter) {
            f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
            return WF_RC_BAD_COUNT;
        }
        names.push_back(f.Field(at, f.input() - at));
        // Steps over the name and its NUL: "ABC" at 25 puts the next name at 29.
        at += names.back().size() + 1;
    }
    char text[160];
    ULONG result = 0;
    std::vector<USHORT> ids;
    if (!names.empty()) {
        RCSTRUCT *rc = f.Call("ZarUdiListClasses");
        const LONG r = ZarUdiListClasses(f.session(), 0, nullptr, rc);
        const uintptr_t block = rc->ulParam1;
        const auto *list = reinterpret_cast<const NAMESTRUCT *>(block);
        // Without a usable list the total is 0, so the search below never touches the pointer and
        // the first name ends as 905.
        const size_t total = HasList(r, *rc) ? rc->ulParam2 : 0;
        if (r != 0) {
            result = static_cast<ULONG>(r) == kLibNoMemory ? WF_RC_NO_MEMORY : static_cast<ULONG>(r);
            f.Returned(result == WF_RC_NO_MEMORY ? "Exit, unable to allocate enough memory."
                                                 : "Exit, API call failed.");
        }
        for (size_t i = 0; result == 0 && i < names.size(); ++i) {
            std::snprintf(text, sizeof text, "IndexClass [%d] of [%d] specified = [%s].", static_cast<int>(i + 1),
                          static_cast<int>(names.size()), names[i].c_str());
            f.Misc(text);
            const NAMESTRUCT *hit = nullptr;
            // Stops at the first class whose whole name is equal; case counts.
            for (size_t c = 0; c < total && !hit; ++c)
                if (names[i] == list[c].szName)
                    hit = &list[c];
            if (!hit) {
                // One unknown name refuses the whole request, before the folder is read, so the
                // caller never gets a listing filtered by only some of its classes.
                result = kRcNoClass;
                std::snprintf(text, sizeof text, "IndexClass name[%s] = Unknown or invalid.", names[i].c_str());
                f.Misc(text, kRcNoClass);
                break;
            }
            ids.push_back(hit->usID);
            std::snprintf(text, sizeof text, "IndexClass name[%s] = ID[%d].", names[i].c_str(), hit->usID);
            f.Misc(text);
        }
        // Only the ids are needed from here on. The release stands before the result test so that
        // the failing path frees the block too.
        FreeLogged(f, block);
        if (result) {
            f.Misc("Exit, service call failed.", static_cast<long>(result));
            return result;
        }
    }
    RCSTRUCT *rc = nullptr;
    const LONG r = ReadToc(f, folder.data(), ids, &rc);
    // Taken before the outcome is known, because CloseToc at the end runs for failures as well and
    // copes with a null handle.
    const uintptr_t handle = rc->ulParam2;
    // The count is used only after success; a failed read counts as 0 and falls through the steps
    // below without producing entries.
    size_t count = r == 0 ? rc->usParam : 0;
    const auto *toc = reinterpret_cast<const TOCENTRYSTRUCT *>(rc->ulParam1);
    if (r != 0) {
        result = ReadFailure(f, r, WF_RC_BAD_FOLDER, "Exit, invalid FolderID or does not exist.");
    } else if (count == 0 || !toc) {
        // Clearing the count also covers a non-zero count that came with a null list, so the loop
        // below cannot read through that pointer.
        count = 0;
        result = kRcEmpty;
        f.Returned("Exit, API call returned empty list.");
    } else {
        const size_t capacity = f.capacity() / kTocEntry;
        if (count <= capacity && count <= wanted) {
            std::snprintf(text, sizeof text, "Exit, API call returned with [%d] items.", static_cast<int>(count));
        } else {
            // The reply is cut to the smaller limit and sent with 914. With 80 items, 100 wanted
            // and a 4096-byte buffer, 4096 / 56 = 73 entries go out.
            count = std::min(capacity, wanted);
            result = kRcTooSmall;
            std::snprintf(text, sizeof text,
                          "Exit, service returned items [%d] exceeds SBM/Req output buffer ([%ld] / [%d]).",
                          static_cast<int>(count), static_cast<long>(capacity), static_cast<int>(wanted));
        }
        f.Returned(text);
    }
    // Also reached after a failed or empty read. The count is then 0, so no class is looked up and
    // no reply is sent, but the handle still gets closed.
    std::vector<uint8_t> reply(count * kTocEntry, 0);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *e = &reply[i * kTocEntry];
        PutText(e, kIdField, toc[i].szItemID, FM_ITEMID_SIZE - 1);
        bytes::PutLe16(e + kTocTypeAt, toc[i].usItemType);
        RCSTRUCT *crc = f.Call("ZarUdiGetClassInfo");
        const LONG cr = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, toc[i].usIndexClass, nullptr, crc);
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(crc->ulParam1);
        // A class that cannot be looked up costs only its name: the entry stays in the list and
        // the result is unchanged.
        const char *name = cr == 0 && info ? info->szClassName : "Unknown Index Class.";
        PutText(e + kTocClassAt, kTocClassField, name, kTocClassField - 1);
        std::snprintf(text, sizeof text, "Exit, ItemID [%.16s] IxID [%d] = ClassName [%.36s].", toc[i].szItemID,
                      toc[i].usIndexClass, name);
        f.Returned(text);
        // name may point into this block, so the release has to come after both the copy into the
        // entry and the log line.
        f.Free(crc->ulParam1);
    }
    if (!reply.empty())
        f.Reply(reply.data(), reply.size());
    // The last entry has been copied out by now, so the handle can be closed.
    CloseToc(f, handle);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Takes the content class id from the item's first affiliated entry and looks its name up in the
// library's list of content classes.
ULONG LISTITEMCCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTITEMCCSRV");
    f.Misc("Entry");
    if (f.input() < kCcItemRequest)
        return f.ShortInput();
    // Checked before any library call, for the longest reply possible, so the reply at the end
    // always fits: "Unknown" too needs only 8 of the 9 bytes.
    if (f.capacity() < kCcNameReply) {
        f.Misc("SBM Return buffer too small.", kRcTooSmall);
        return kRcTooSmall;
    }
    std::string item = f.Field(kPidField, kIdField);
    RCSTRUCT *rc = f.Call("ZarUdiGetItemAffiliatedTOC");
    const LONG r = ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), kAffiliatedBase, nullptr, rc);
    const uintptr_t aff = rc->ulParam1;
    // A failed call and an item with no affiliated entries get the same answer, WF_RC_BAD_ITEM;
    // the library's code is not passed on.
    if (r != 0 || !rc->usParam || !aff || rc->ulParam2 == 0) {
        f.Returned("Exit, invalid input ItemID or does not exist: [" + item + "].");
        f.Free(aff);
        f.Misc("Exit", WF_RC_BAD_ITEM);
        return WF_RC_BAD_ITEM;
    }
    // Only the first entry is looked at, and its id is narrowed to 16 bits to compare with
    // usContentClsID.
    const USHORT cc = static_cast<USHORT>(reinterpret_cast<const AFFTOCENTRYSTRUCT *>(aff)->ulObjConCls);
    // Stays as it is when the id is 0 or is not in the list; both still count as success and are
    // sent as the name.
    std::string name = "Unknown";
    ULONG result = 0;
    if (cc != 0) {
        RCSTRUCT *lrc = f.Call("Qx3ListContentClasses");
        const LONG lr = Qx3ListContentClasses(f.session(), 0, nullptr, lrc);
        const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(lrc->ulParam1);
        if (lr != 0) {
            f.Returned("Exit - API call failed.");
            // A failed list call sets a non-zero result, which keeps the default name from being
            // sent below.
            result = static_cast<ULONG>(lr);
        } else
            for (size_t i = 0; list && i < lrc->ulParam2; ++i)
                if (list[i].usContentClsID == cc) {
                    // Bounded to 8 characters, so the reply never needs more than the 9 bytes
                    // checked at the start.
                    name.assign(list[i].szCCName, strnlen(list[i].szCCName, kCcNameReply - 1));
                    break;
                }
        f.Free(lrc->ulParam1);
    }
    f.Free(aff);
    if (result == 0)
        f.Reply(name.c_str(), name.size() + 1);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// The library's list already consists of packed 17-byte ids, so unlike the other lists here it is
// sent without being rebuilt entry by entry.
ULONG LISTFOLDERXREFITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTFOLDERXREFITEMSRV");
    std::string item = f.Field(kPidField, kIdField);
    f.Misc("Entry, input ItemID[" + item + "].");
    if (f.input() != kXrefRequest)
        return f.ShortInput();
    const size_t wanted = bytes::GetLe16(f.in() + kPidField + kIdField);
    RCSTRUCT *rc = f.Call("ZarUdiGetItemXREF");
    const LONG r = ZarUdiGetItemXREF(f.session(), item.data(), kXrefFolders, nullptr, rc);
    const uintptr_t block = rc->ulParam1;
    ULONG result = 0;
    char text[160];
    if (r != 0) {
        result = ReadFailure(f, r, WF_RC_BAD_ITEM, "Exit, invalid input ItemID or does not exist.");
    } else if (rc->usParam != 1 || !block || rc->ulParam2 == 0) {
        // An item that lies in no folder is reported as 919, apart from an unknown item, which
        // ReadFailure turns into WF_RC_BAD_ITEM.
        result = kRcEmpty;
        f.Returned("Exit, input Item not in any Folder.");
    } else {
        size_t count = rc->ulParam2;
        const size_t capacity = f.capacity() / kIdField;
        if (count <= capacity && count <= wanted)
            std::snprintf(text, sizeof text, "Exit, returned [%d] Folders.", static_cast<int>(count));
        else {
            // Cut to the smaller limit with 914, and the ids that fit are still sent: a 100-byte
            // buffer holds 100 / 17 = 5.
            count = std::min(capacity, wanted);
            result = kRcTooSmall;
            std::snprintf(text, sizeof text, "Exit, returned Folders [%d] exceed SBM/Req output buffer ([%ld] / [%d]).",
                          static_cast<int>(count), static_cast<long>(capacity), static_cast<int>(wanted));
        }
        f.Returned(text);
        // Copies straight out of the library's block, so it has to come before the release below.
        f.Reply(reinterpret_cast<const void *>(block), count * kIdField);
    }
    FreeLogged(f, block);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Finds the basket's id by running LISTWORKBASKETSRV and comparing names, then reads the basket's
// contents with ReadToc just as a folder's are read.
ULONG LISTWBITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTWBITEMSRV");
    f.Misc("Entry");
    if (f.input() != kWbiRequest)
        return f.ShortInput();
    const size_t capacity = std::min<size_t>(bytes::GetLe16(f.in() + kWbiCountAt), f.capacity() / kIdField);
    const std::string wanted = f.Field(kWbiNameAt, kWbiNameField);
    // The work-basket list in a work area of this call's own.
    std::vector<uint8_t> work(kWbWorkArea, 0);
    // Builds the inner request by hand in the layout LISTWORKBASKETSRV expects: the same process
    // id, then the largest count the work area can hold.
    bytes::PutLe32(work.data(), bytes::GetLe32(f.in()));
    bytes::PutLe16(work.data() + kPidField, kWbListAll);
    // Goes in as the request length and comes back as the reply length. If it were left at 6, 6 /
    // 102 gives 0 entries and the search finds nothing.
    ULONG cbList = kWbRequest;
    // The return code is not used: entries sent along with 914 are still searched, and a listing
    // without entries ends as 934 below.
    LISTWORKBASKETSRV(pCall, work.data(), &cbList, kWbWorkArea);
    KqzWfSetRequestPid(bytes::GetLe32(f.in()));
    char text[256];
    std::string id;
    for (size_t i = 0; i < cbList / kWbEntry && id.empty(); ++i) {
        const char *name = reinterpret_cast<const char *>(&work[i * kWbEntry + kWbNameAt]);
        std::snprintf(text, sizeof text, "Comparing input WB [%s] = [%.84s]", wanted.c_str(), name);
        f.Misc(text);
        // The whole name must be equal, and the first match ends the loop because id is no longer
        // empty.
        if (wanted == std::string(name, strnlen(name, kWbNameField - 1)))
            id.assign(reinterpret_cast<const char *>(&work[i * kWbEntry]),
                      strnlen(reinterpret_cast<const char *>(&work[i * kWbEntry]), kWbIdField - 1));
    }
    if (id.empty()) {
        f.Misc("Exit, Work Basket [" + wanted + "] not found", kRcNoBasket);
        return kRcNoBasket;
    }
    f.Misc("Work Basket [" + wanted + "] = ID [" + id + "]");
    RCSTRUCT *rc = nullptr;
    const LONG r = ReadToc(f, id.data(), {}, &rc);
    const uintptr_t handle = rc->ulParam2;
    const auto *toc = reinterpret_cast<const TOCENTRYSTRUCT *>(rc->ulParam1);
    // Counts as 0 after a failure or without entries, so the copy loop below never reads a null
    // list.
    size_t count = r == 0 && toc ? rc->usParam : 0;
    ULONG result = 0;
    if (r != 0) {
        result = ReadFailure(f, r, kRcNoBasket, "Exit, invalid WorkBasket Id or does not exist.");
    } else if (count == 0) {
        result = kRcEmpty;
        f.Returned("Exit, API call returned empty list.");
    } else if (count > capacity) {
        // Formatted before count is lowered, so the log shows how many items there really were.
        std::snprintf(text, sizeof text, "Exit, service returned items [%d] exceeds SBM/Req output buffer [%d].",
                      static_cast<int>(count), static_cast<int>(capacity));
        count = capacity;
        result = kRcTooSmall;
        f.Returned(text);
    } else {
        std::snprintf(text, sizeof text, "Exit, API call returned with [%d] items.", static_cast<int>(count));
        f.Returned(text);
    }
    // An empty or failed read leaves this empty as well, so no reply is sent, while the handle is
    // still closed and the code returned.
    std::vector<uint8_t> reply(count * kIdField, 0);
    for (size_t i = 0; i < count; ++i)
        PutText(&reply[i * kIdField], kIdField, toc[i].szItemID, FM_ITEMID_SIZE - 1);
    if (!reply.empty())
        f.Reply(reply.data(), reply.size());
    CloseToc(f, handle);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"
