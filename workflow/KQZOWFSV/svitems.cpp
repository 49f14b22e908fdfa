// Deleting an item, and checking one in and out for the broker's user.
#include "svframe.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzfmtrans.h"

#include <cstdio>

namespace {

using kqz::wfsv::Frame;
using kqz::wfsv::kIdField;
using kqz::wfsv::kPidField;

constexpr size_t kItemAt = kPidField;
// A 4-byte process id and a 17-byte item id. The routines below compare with !=, so a longer
// request is refused as well as a shorter one.
constexpr ULONG kItemRequest = kPidField + kIdField; // 21
static_assert(kItemRequest == 21);

constexpr ULONG kLibNoMemory = 5001;
constexpr ULONG kLibNotItem = 6213, kLibNoSuchItem = 6236, kLibItemGone = 6238, kLibUnknownItem = 6266;
// These names are local to this file: svindex.cpp has a kLibCheckedOut of its own with the value
// 3022.
constexpr ULONG kLibCheckedOut = 6250, kLibFolderCheckedOut = 6317, kLibHeldElsewhere = 6261;
constexpr ULONG kLibNotAllowed = 6260, kLibNotCheckedOut = 6253;
constexpr ULONG kRcCheckedOut = 924, kRcNotCheckedOut = 926, kRcNotAllowed = 927;
// The reply naming the holder: the library's 26 characters and a NUL.
constexpr size_t kHolderSize = 27;
// Sent as the reply when the item is held but no name can be read, so the caller still gets a
// text.
constexpr const char *kUnknownHolder = "Unknown";

// A check-out block comes with a flag word.
void FreeBlock(Frame &f, RCSTRUCT &rc)
{
    // Any non-zero flag word leads to a release, which is wider than the test for exactly 1 that
    // some callers make before reading the holder.
    if (rc.usParam)
        kqz::wfsv::FreeResult(f, rc);
}

// Both directions of check-in and check-out share all but these.
struct CheckWay {
    const char *routine;
    const char *api;
    // The two library calls share this signature, which is what lets CheckItem run either one
    // through the pointer.
    LONG (*call)(SIMSESSION *, char *, ASYNCCTLSTRUCT *, RCSTRUCT *);
    const char *done;
    const char *notAllowed;
    // When false, kLibNotCheckedOut is treated like any unlisted code and reaches the caller as
    // 6253 instead of 926.
    bool notCheckedOutMapped;
    const char *failed;
    bool anyFlagNamesHolder; // check-in takes any flag word, check-out only 1
};

// The initialisers go by position, so a field added to or moved in CheckWay must be matched in
// both tables.
const CheckWay kCheckIn{"CHECKINITEMSRV",
                        "Qx3CheckInItem",
                        Qx3CheckInItem,
                        "successfully checked in.",
                        "Exit, user not allowed to check in the Item.",
                        true,
                        "Exit, check in API call failed.",
                        true};
const CheckWay kCheckOut{"CHECKOUTITEMSRV",
                         "Qx3CheckOutItem",
                         Qx3CheckOutItem,
                         "successfully checked out.",
                         "Exit, user not allowed to check out the Item.",
                         false,
                         "Exit, check out API call failed.",
                         false};

// Checks the request length and the item's type, makes the one call that way selects, then turns
// its code into a result and a log text. Only the held cases write a reply.
ULONG CheckItem(const CheckWay &way, SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, way.routine);
    std::string item = f.Field(kItemAt, kIdField);
    f.Misc("Entry, input ItemID[" + item + "].");
    if (f.input() != kItemRequest) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    LONG lrc = ZarUdiGetItemType(f.session(), item.data(), nullptr, rc);
    const ULONG type = static_cast<ULONG>(rc->ulParam1);
    // Anything but a document or folder stops here, so the check-in or check-out call is never
    // tried on it. The library's own code appears only in the log.
    if (lrc != 0 || (type != FM_ITEMTYPE_DOCUMENT && type != FM_ITEMTYPE_FOLDER)) {
        f.Misc("Exit, unable to get Item type, or Item is not a Document or Folder.", WF_RC_BAD_ITEM,
               static_cast<long>(lrc));
        return WF_RC_BAD_ITEM;
    }
    rc = f.Call(way.api);
    const ULONG code = static_cast<ULONG>(way.call(f.session(), item.data(), nullptr, rc));
    // Starts as the library's code, so a code without a case below is returned unchanged.
    ULONG result = code;
    std::string text;
    switch (code) {
    case 0: text = "Exit, Item [" + item + "] " + way.done; break;
    case kLibNotItem:
    case kLibUnknownItem:
        result = WF_RC_BAD_ITEM;
        text = "Exit, invalid input ItemID [" + item + "] or does not exist.";
        break;
    case kLibNotAllowed:
        result = kRcNotAllowed;
        text = way.notAllowed;
        break;
    case kLibNoMemory:
        result = WF_RC_NO_MEMORY;
        text = "Exit, QM unable to allocate enough memory.";
        break;
    case kLibCheckedOut:
    case kLibHeldElsewhere: {
        result = kRcCheckedOut;
        // With a flag word of 2, check-in reads the holder from the block, while check-out reports
        // "Unknown"; with 1 both read it.
        const bool named = way.anyFlagNamesHolder ? rc->usParam != 0 : rc->usParam == 1;
        std::string holder = named ? kqz::wfsv::CheckOutHolder(*rc) : std::string();
        // The holder is also empty when the block pointer is null or the name is all blanks. The
        // reply then says "Unknown" and the log leaves the name out.
        if (!holder.empty())
            text = "Exit, Item [" + item + "] or Folder containing it is checked out by [" + holder + "].";
        else {
            holder = kUnknownHolder;
            text = "Exit, Item or Folder containing it is checked out.";
        }
        // Cut to 26 characters so that the NUL still fits in the 27 bytes; "Unknown" goes out as 8
        // bytes.
        holder.resize(std::min(holder.size(), kHolderSize - 1));
        // A reply that does not fit is only logged; the caller still gets 924.
        if (!f.Reply(holder.c_str(), holder.size() + 1))
            f.Misc("Reply buffer too small for the holder.", static_cast<long>(cbCapacity));
        break;
    }
    default:
        // This code cannot have a case of its own because its meaning also depends on the
        // direction in way.
        if (code == kLibNotCheckedOut && way.notCheckedOutMapped) {
            result = kRcNotCheckedOut;
            text = "Exit, Item is not yet checked-out.";
        } else
            text = way.failed;
        break;
    }
    // The release comes after the switch because CheckOutHolder reads the block; by now the name
    // has been copied into text.
    FreeBlock(f, *rc);
    f.Misc(text, static_cast<long>(result));
    return result;
}

} // namespace

extern "C" {

// Unlike CheckItem this makes no type lookup first, and a holder's name goes only to the log,
// never into a reply.
ULONG DELETEITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "DELETEITEMSRV");
    std::string item = f.Field(kItemAt, kIdField);
    f.Misc("Entry, input ItemID[" + item + "].");
    if (f.input() != kItemRequest) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    RCSTRUCT *rc = f.Call("ZarUdiDeleteItem");
    const ULONG code = static_cast<ULONG>(ZarUdiDeleteItem(f.session(), item.c_str(), nullptr, rc));
    ULONG result = code;
    std::string text;
    switch (code) {
    case 0: text = "Exit, Item successfully deleted."; break;
    case kLibNotItem:
    case kLibNoSuchItem:
    case kLibItemGone:
        result = WF_RC_BAD_ITEM;
        text = "Exit, invalid input ItemID or does not exist.";
        break;
    case kLibNoMemory:
        result = WF_RC_NO_MEMORY;
        text = "Exit, QM unable to allocate enough memory.";
        break;
    case kLibCheckedOut:
    case kLibFolderCheckedOut: {
        result = kRcCheckedOut;
        // The block is read as holder data only when the flag word is exactly 1.
        const std::string holder = rc->usParam == 1 ? kqz::wfsv::CheckOutHolder(*rc) : std::string();
        text = holder.empty() ? "Exit, Item or Folder containing it is checked out."
                              : "Exit, Item or Folder containing it is checked out by [" + holder + "].";
        break;
    }
    default: text = "Exit, API call failed."; break;
    }
    f.Returned(text);
    // Must follow the switch, where the holder's name is copied out of the block.
    FreeBlock(f, *rc);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

ULONG CHECKINITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    return CheckItem(kCheckIn, pCall, pData, pcbData, cbCapacity);
}

ULONG CHECKOUTITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    return CheckItem(kCheckOut, pCall, pData, pcbData, cbCapacity);
}

} // extern "C"

namespace kqz::wfsv {

// Gives an empty string when no holder can be named, and callers test for that instead of a
// separate flag. The block stays the caller's to release.
std::string CheckOutHolder(const RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return {};
    const auto *ua = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
    // The length is bounded by the field, so a user id that fills it without a NUL is read no
    // further than its end.
    std::string user(ua->useridCheckout, strnlen(ua->useridCheckout, sizeof ua->useridCheckout));
    // Trailing blanks are dropped, so a field of blanks alone ends up empty and counts as no
    // holder.
    while (!user.empty() && user.back() == ' ')
        user.pop_back();
    return user;
}

} // namespace kqz::wfsv
