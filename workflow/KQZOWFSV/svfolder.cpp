// Putting an item into a folder and taking it out again.
#include "svframe.h"
#include "svroutines.h"

#include <cstdio>

namespace {

using kqz::wfsv::Frame;
using kqz::wfsv::kIdField;
using kqz::wfsv::kPidField;

constexpr size_t kItemAt = kPidField, kFolderAt = kPidField + kIdField;
constexpr ULONG kFolderItemRequest = kPidField + 2 * kIdField; // 38
static_assert(kFolderItemRequest == 38);

// Library codes the removal maps.
constexpr ULONG kLibItemMissing = 6223, kLibNotItem = 6213, kLibFolderMissing = 6224, kLibNotFolder = 6212;
constexpr ULONG kLibNoMemory = 5001, kLibCheckedOut = 6317;
constexpr ULONG kRcCheckedOut = 924;

} // namespace

extern "C" {

ULONG ADDFOLDERITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "ADDFOLDERITEMSRV");
    f.Misc("Entry AddFolderItemSRV API");
    std::string item = f.Field(kItemAt, kIdField), folder = f.Field(kFolderAt, kIdField);
    f.Misc("AddFolderItemSRV: - ItemID [" + item + "]:  FolderID [" + folder + "]");
    if (f.input() < kFolderItemRequest) {
        f.Misc("NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        f.Misc("Exit AddFolderItemSRV API");
        return WF_RC_BAD_COUNT;
    }
    RCSTRUCT *rc = f.Call("ZarUdiAddFolderItem");
    LONG lrc = ZarUdiAddFolderItem(f.session(), folder.data(), item.data(), nullptr, rc);
    if (lrc != 0)
        f.Returned("ZarUdiAddFolderItem failed trying to add item to folder.");
    f.Misc("Exit AddFolderItemSRV API");
    return static_cast<ULONG>(lrc);
}

ULONG REMOVEFOLDERITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "REMOVEFOLDERITEMSRV");
    std::string item = f.Field(kItemAt, kIdField), folder = f.Field(kFolderAt, kIdField);
    f.Misc("Entry, remove ItemID[" + item + "] from FolderID[" + folder + "].");
    if (f.input() != kFolderItemRequest) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    RCSTRUCT *rc = f.Call("ZarUdiRemoveFolderItem");
    ULONG lrc = static_cast<ULONG>(ZarUdiRemoveFolderItem(f.session(), folder.data(), item.data(), nullptr, rc));
    ULONG result = lrc;
    std::string text;
    switch (lrc) {
    case 0: text = "Exit, Item successfully removed from Folder."; break;
    case kLibItemMissing:
    case kLibNotItem:
        result = WF_RC_BAD_ITEM;
        text = "Exit, invalid input ItemID or does not exist.";
        break;
    case kLibFolderMissing:
    case kLibNotFolder:
        result = WF_RC_BAD_FOLDER;
        text = "Exit, input FolderID not a Folder.";
        break;
    case kLibNoMemory:
        result = WF_RC_NO_MEMORY;
        text = "Exit, QM unable to allocate enough memory.";
        break;
    case kLibCheckedOut: {
        result = kRcCheckedOut;
        const std::string holder = rc->usParam == 1 ? kqz::wfsv::CheckOutHolder(*rc) : std::string();
        text = holder.empty() ? "Exit, Folder containing Item is checked out."
                              : "Exit, Folder containing Item is checked out by [" + holder + "].";
        break;
    }
    default: text = "Exit, API call failed."; break;
    }
    f.Returned(text);
    if (rc->usParam == 1 && rc->ulParam1) {
        void *block = reinterpret_cast<void *>(rc->ulParam1);
        RCSTRUCT *frc = f.Call("ZarUdiFree");
        ZarUdiFree(f.session(), block, frc);
        f.Returned("Exit");
    }
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"
