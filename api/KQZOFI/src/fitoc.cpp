// The simple-library entries of tables of contents, snapshots and folders.
// Each checks its session and the values it owns, describes its pointer
// arguments so that an asynchronous call carries copies of them, and hands
// its block to the dispatcher.
#include "kqzentry.h"
#include "kqzfmtoc.h"

#include <iterator>

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

namespace {

// Every entry here follows one path: a zeroed request block and an array of parameter descriptors
// are built on the stack, then RunEntry gets them with two lambdas, one that checks the caller's
// values and one that fills the block. The descriptors point at the block's own pointer fields, so
// they can be written before those fields hold anything. Block, descriptors and arguments are
// captured by reference, so the lambdas are valid just as long as the entry's frame. Entries that
// take one item id share ItemEntry, the two folder entries share FolderEntry, and the two table of
// contents entries are written out because their descriptors vary with the arguments.
constexpr ULONG kIdBytes = FM_ITEMID_SIZE;

// Sets the four fields that the blocks passed here have in common. The cast goes through decltype
// because the type of cbStruct is left to the block. It is called from the fill lambda, so the
// session handle is turned into the platform session there and not while the entry is being set
// up.
template <typename Block>
void Frame(Block &b, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    b.cbStruct = static_cast<decltype(b.cbStruct)>(sizeof(Block));
    b.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
    b.pAsyncCtl = pAsyncCtl;
    b.pRC = pRC;
}

// The entries whose only pointer argument is one item id.
template <typename Block, typename Checks, typename Set>
LONG ItemEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl,
               RCSTRUCT *pRC, Checks &&checks, Set &&set) noexcept
{
    // Value-initialised, so a field that neither Frame nor set writes reaches the dispatcher as
    // zero.
    Block block{};
    // The second descriptor takes the address of the block's pszItemID, not the caller's argument,
    // so it sees the pointer once the fill lambda has stored it.
    PARMDESC desc[] = {DescribeBlock(block), Describe(kIdBytes, FM_RC_BAD_ITEM_ID_ARG, false, &block.pszItemID)};
    return RunEntry(pszName, ulFunction, desc, static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, checks, [&] {
                        Frame(block, hSession, pAsyncCtl, pRC);
                        // The id is stored before set runs, so set has just the fields that are
                        // particular to its entry left to write.
                        block.pszItemID = pszItemID;
                        set(block);
                    });
}

// The two folder entries: a folder id and an item id.
template <typename Block>
LONG FolderEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pszFolderID, char *pszItemID,
                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC) noexcept
{
    Block block{};
    // Each id has its own descriptor and its own error code, so a bad folder id and a bad item id
    // can be told apart.
    PARMDESC desc[] = {DescribeBlock(block), Describe(kIdBytes, FM_RC_BAD_FOLDER_ID_ARG, false, &block.pszFolderID),
                       Describe(kIdBytes, FM_RC_BAD_ITEM_ID_ARG, false, &block.pszItemID)};
    return RunEntry(
        pszName, ulFunction, desc, static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC,
        SessionCheck::Ordinary,
        [&] {
            // The folder id is tested first, so a call with neither id gets the folder's answer.
            // The returns are spelled USHORT{...} because a lambda without a declared return type
            // must deduce the same type from every return.
            if (!pszFolderID)
                return USHORT{FM_RC_SAME_FOLDER_ITEM};
            if (!pszItemID)
                return USHORT{FM_RC_NO_ITEM_ID};
            return USHORT{0};
        },
        [&] {
            Frame(block, hSession, pAsyncCtl, pRC);
            block.pszFolderID = pszFolderID;
            block.pszItemID = pszItemID;
        });
}

// The null test shared by the item entries. Zero means the id is present; another value is the
// code the entry answers with.
USHORT NeedItemId(const char *pszItemID)
{
    return pszItemID ? 0 : FM_RC_NO_ITEM_ID;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiGetTOC(SIMSESSION *hSession, char *pszItemID, USHORT usItemType, USHORT usWipFilter,
                         USHORT usSuspendFilter, USHORT usNbrOfClasses, USHORT *pusClassIdList, void *pLinkCriteria,
                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    GETTOCDATA block{};
    // The third descriptor covers the class list, whose length follows from the count: 5 classes
    // give 5 * 2 = 10 bytes. The count is widened to ULONG before the multiplication, so even
    // 65535 classes give the full 131070 bytes.
    PARMDESC desc[] = {DescribeBlock(block), Describe(kIdBytes, FM_RC_BAD_ITEM_ID_ARG, false, &block.pszItemID),
                       Describe(static_cast<ULONG>(usNbrOfClasses) * sizeof(USHORT), FM_RC_BAD_CLASS_LIST_ARG, false,
                                &block.pusClassIdList)};
    // With no classes the list descriptor is left out of the count, so RunEntry is told of two
    // parameters and a null list pointer is not described at all.
    const ULONG cDesc = usNbrOfClasses != 0 ? 3 : 2;
    // The check lambda accepts everything: unlike the item entries below, this one does not refuse
    // a null item id itself.
    return RunEntry(
        "GetTOC", FM_FN_GETTOC, desc, cDesc, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, [] { return USHORT{0}; },
        [&] {
            Frame(block, hSession, pAsyncCtl, pRC);
            block.pszItemID = pszItemID;
            block.usItemType = usItemType;
            block.usWipFilter = usWipFilter;
            block.usSuspendFilter = usSuspendFilter;
            block.usNbrOfClasses = usNbrOfClasses;
            block.pusClassIdList = pusClassIdList;
            block.pLinkCriteria = pLinkCriteria;
        });
}

// Written out instead of using ItemEntry, because the length of its pointer argument is known only
// once the number of entries has been checked.
KQZAPI LONG ZarUdiGetTOCData(SIMSESSION *hSession, TOCENTRYSTRUCT *hTOC, ULONG ulNumEntries, ULONG fTOCDataOptions,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    GETTOCDATADATA block{};
    // The entries are described as the array they are, so that an
    // asynchronous call works on a copy of all of them.
    PARMDESC desc[] = {DescribeBlock(block), Describe(0, FM_RC_NO_TOC_HANDLE, false, &block.pTOCEntries)};
    return RunEntry(
        "GetTOCData", FM_FN_GETTOCDATA, desc, static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC,
        SessionCheck::Ordinary,
        [&] {
            // The order of the tests decides which code a call with several bad values gets:
            // handle first, then options, then the number of entries.
            if (!hTOC)
                return USHORT{FM_RC_NO_TOC_HANDLE};
            if (fTOCDataOptions == 0)
                return USHORT{FM_RC_BAD_TOCDATA_FLAGS};
            if (ulNumEntries == 0)
                return USHORT{FM_RC_NO_TOC_ENTRIES};
            // The upper limit is tested before the count is multiplied below, so the described
            // length cannot exceed FM_TOCDATA_MAX_ENTRIES entries.
            if (ulNumEntries > FM_TOCDATA_MAX_ENTRIES)
                return USHORT{FM_RC_TOO_MANY_TOC_ENTRIES};
            // Replaces the length 0 the descriptor was built with. This works because the lambda
            // captures desc by reference and RunEntry holds a pointer to the same array; it relies
            // on the checks running before the lengths are read.
            desc[1].ulLength = ulNumEntries * TOCENTRYSTRUCT_SIZE;
            return USHORT{0};
        },
        [&] {
            // Frame is not used here: this block keeps its length in ulStruct, and the value is
            // GETTOCDATADATA_SIZE rather than a sizeof.
            block.ulStruct = GETTOCDATADATA_SIZE;
            block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
            block.pTOCEntries = hTOC;
            block.ulNumEntries = ulNumEntries;
            block.ulDataFlags = fTOCDataOptions;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG ZarUdiGetItemSnapshot(SIMSESSION *hSession, char *pszItemID, ULONG fReadAttrInd, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC)
{
    return ItemEntry<ITEMSNAPSHOTDATA>(
        "GetItemSnapshot", FM_FN_GETITEMSNAPSHOT, hSession, pszItemID, pAsyncCtl, pRC,
        [&] {
            if (const USHORT rc = NeedItemId(pszItemID); rc != 0)
                return rc;
            // Any bit outside FM_SNAP_MASK refuses the call, even next to valid ones. A value of 0
            // has no such bit and passes.
            return (fReadAttrInd & ~FM_SNAP_MASK) != 0 ? USHORT{FM_RC_SNAPSHOT_BAD_OPTION} : USHORT{0};
        },
        [&](ITEMSNAPSHOTDATA &b) { b.fReadAttrInd = fReadAttrInd; });
}

KQZAPI LONG ZarUdiGetItemType(SIMSESSION *hSession, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // The item id is all this entry carries, so the set lambda has nothing to add.
    return ItemEntry<GETITEMTYPEDATA>(
        "GetItemType", FM_FN_GETITEMTYPE, hSession, pszItemID, pAsyncCtl, pRC, [&] { return NeedItemId(pszItemID); },
        [](GETITEMTYPEDATA &) {});
}

KQZAPI LONG ZarUdiGetItemAffiliatedTOC(SIMSESSION *hSession, char *pszItemID, USHORT usAffiliatedType,
                                       ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemEntry<GETITEMAFFILIATEDTOCDATA>(
        "GetItemAffiliatedTOC", FM_FN_GETITEMAFFILIATEDTOC, hSession, pszItemID, pAsyncCtl, pRC,
        [&] {
            if (const USHORT rc = NeedItemId(pszItemID); rc != 0)
                return rc;
            // Exactly one of the five values must be given. They are not treated as flags to
            // combine: 24, which is 8 + 16, falls to the default, and so does 32.
            switch (usAffiliatedType) {
            case 8:
            case 16:
            case 64:
            case 128:
            case 256: return USHORT{0};
            default: return USHORT{FM_RC_BAD_AFF_TYPE};
            }
        },
        [&](GETITEMAFFILIATEDTOCDATA &b) { b.usAffiliatedType = usAffiliatedType; });
}

KQZAPI LONG ZarUdiGetItemXREF(SIMSESSION *hSession, char *pszItemID, ULONG ulFilter, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    return ItemEntry<GETITEMXREFDATA>(
        "GetItemXREF", FM_FN_GETITEMXREF, hSession, pszItemID, pAsyncCtl, pRC,
        [&] {
            if (const USHORT rc = NeedItemId(pszItemID); rc != 0)
                return rc;
            // Accepts 1, 2 and 3; both 0 and 4 are refused.
            return ulFilter < 1 || ulFilter > 3 ? USHORT{FM_RC_BAD_XREF_FILTER} : USHORT{0};
        },
        [&](GETITEMXREFDATA &b) { b.ulFilter = ulFilter; });
}

KQZAPI LONG ZarUdiAddFolderItem(SIMSESSION *hSession, char *pszFolderID, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    // The block type, the name and the function number are all that set this entry apart from the
    // removal below; checks and filling are FolderEntry's.
    return FolderEntry<ADDFOLDERITEMDATA>("AddFolderItem", FM_FN_ADDFOLDERITEM, hSession, pszFolderID, pszItemID,
                                          pAsyncCtl, pRC);
}

KQZAPI LONG ZarUdiRemoveFolderItem(SIMSESSION *hSession, char *pszFolderID, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return FolderEntry<REMOVEFOLDERITEMDATA>("RemoveFolderItem", FM_FN_REMOVEFOLDERITEM, hSession, pszFolderID,
                                             pszItemID, pAsyncCtl, pRC);
}

KQZ_END_C
