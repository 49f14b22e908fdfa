// Folders and their tables of contents through the public entries against
// the real library server of the test kit, on SQLite and PostgreSQL: items
// linked into a folder and out again, the folder's contents read, brought
// up to date and counted, the folders that hold an item, and the refusals
// that must leave the library as it was.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"
#include "kqzfmwip.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

class TOCSystem : public LightSessionSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenLightSession("FMTOC", true);
    }

    // A new item of the type, made through the library client.
    std::string NewItem(uint32_t ulType)
    {
        char id[LIB_ITEMID_BUFFER] = {};
        EXPECT_EQ(LibStoreItemOnly(lib, nullptr, ulType, id), 0);
        Commit();
        return std::string(id, strnlen(id, FM_ITEMID_SIZE - 1));
    }
    // Commits what the library client has set up on the session.
    void Commit()
    {
        DOCSSRESPONSEINFO info{};
        RCSTRUCT rc{};
        LSTELEMHANDLE *reply = nullptr;
        constexpr ULONG kSetUpCall = 10;
        EXPECT_EQ(SubmitRequestBlockQuery(&session, FM_SUBMIT_COMMIT, kSetUpCall, &info, &rc, &reply), 0)
            << system_.Logs();
        if (reply)
            (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, reply);
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
    }
    LONG Add(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        return ZarUdiAddFolderItem(&handle, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()),
                                   nullptr, &rc);
    }
    LONG Remove(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        return ZarUdiRemoveFolderItem(&handle, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()),
                                      nullptr, &rc);
    }
    LONG Open(const std::string &container, RCSTRUCT &rc)
    {
        return ZarUdiGetTOC(&handle, const_cast<char *>(container.c_str()), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL,
                            FM_TOC_BOTH, 0, nullptr, nullptr, nullptr, &rc);
    }
    // The folders that hold an item.
    std::vector<std::string> Holders(const std::string &item)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiGetItemXREF(&handle, const_cast<char *>(item.c_str()), FM_XREF_FOLDERS, nullptr, &rc), 0);
        std::vector<std::string> out;
        const auto *slots = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; slots && i < rc.ulParam2; ++i)
            out.emplace_back(slots + i * FM_ITEMID_SIZE);
        if (slots) {
            RCSTRUCT rcFree{};
            EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);
        } else {
            EXPECT_EQ(rc.usParam, 0);
        }
        return out;
    }
    // The entries of a result: item id and mark.
    static std::vector<std::pair<std::string, USHORT>> Marks(const RCSTRUCT &rc)
    {
        std::vector<std::pair<std::string, USHORT>> out;
        const auto *e = reinterpret_cast<const TOCENTRYSTRUCT *>(rc.ulParam1);
        for (USHORT i = 0; e && i < rc.usParam; ++i)
            out.emplace_back(e[i].szItemID, e[i].usItemStatus);
        return out;
    }
    std::vector<std::pair<std::string, USHORT>> Update(TOCCONTROLSTRUCT *h)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3GetTOCUpdates(&handle, h, FM_TOC_CHECK_CONTENTS, nullptr, &rc), 0);
        EXPECT_EQ(rc.ulParam2, reinterpret_cast<uintptr_t>(h));
        return Marks(rc);
    }
};

using Marked = std::vector<std::pair<std::string, USHORT>>;

TEST_P(TOCSystem, AFolderListsWhatIsLinkedIntoItAndTheUpdatesMarkEachChange)
{
    const std::string folder = NewItem(FM_ITEMTYPE_FOLDER);
    const std::string doc = NewItem(FM_ITEMTYPE_DOCUMENT);
    const std::string other = NewItem(FM_ITEMTYPE_DOCUMENT);
    const std::string &low = doc < other ? doc : other;
    const std::string &high = doc < other ? other : doc;

    // Empty: no entries, a handle, and current.
    RCSTRUCT rc{};
    ASSERT_EQ(Open(folder, rc), 0) << system_.Logs();
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    auto *h = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    ASSERT_NE(h, nullptr);
    RCSTRUCT rcStatus{};
    EXPECT_EQ(Qx3TOCStatus(&handle, h, FM_TOC_CHECK_CONTENTS, nullptr, &rcStatus), 0);
    EXPECT_EQ(rcStatus.ulParam1, 0u);

    // The main road: linked, listed, named as holder.
    ASSERT_EQ(Add(folder, low), 0) << system_.Logs();
    EXPECT_EQ(Qx3TOCStatus(&handle, h, FM_TOC_CHECK_CONTENTS, nullptr, &rcStatus), 0);
    EXPECT_EQ(rcStatus.ulParam1, 1u);
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_NEW}}));
    EXPECT_EQ(Holders(low), std::vector<std::string>{folder});
    RCSTRUCT rc2{};
    ASSERT_EQ(Open(folder, rc2), 0);
    ASSERT_EQ(rc2.usParam, 1);
    const auto *entry = reinterpret_cast<const TOCENTRYSTRUCT *>(rc2.ulParam1);
    EXPECT_EQ(std::string(entry->szItemID), low);
    EXPECT_EQ(entry->usItemType, FM_ITEMTYPE_DOCUMENT);
    EXPECT_EQ(entry->usItemStatus, FM_TOC_UNCHANGED);
    EXPECT_EQ(entry->ulStruct, TOCENTRYSTRUCT_STRUCT);
    EXPECT_EQ(std::strlen(entry->tsItemChanged), 26u);
    RCSTRUCT rcClose{};
    EXPECT_EQ(Qx3CloseTOC(&handle, reinterpret_cast<TOCCONTROLSTRUCT *>(rc2.ulParam2), nullptr, &rcClose), 0);

    // Nothing changed and only the stamps asked about: the same array, unread.
    RCSTRUCT rcSame{};
    RCSTRUCT rcBefore{};
    ASSERT_EQ(Qx3GetTOCUpdates(&handle, h, FM_TOC_CHECK_CONTENTS, nullptr, &rcBefore), 0);
    ASSERT_EQ(Qx3GetTOCUpdates(&handle, h, FM_TOC_CHECK_STAMPS, nullptr, &rcSame), 0);
    EXPECT_EQ(rcSame.ulParam1, rcBefore.ulParam1);
    EXPECT_EQ(rcSame.usParam, 1);

    // A second item: new, the first unchanged; asked again, both unchanged.
    ASSERT_EQ(Add(folder, high), 0);
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_UNCHANGED}, {high, FM_TOC_NEW}}));
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_UNCHANGED}, {high, FM_TOC_UNCHANGED}}));
    RCSTRUCT rcCount{};
    char *pszFolder = const_cast<char *>(folder.c_str());
    EXPECT_EQ(
        Qx3TOCCount(&handle, pszFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, &rcCount),
        0);
    EXPECT_EQ(rcCount.ulParam1, 2u);

    // Unlinked: its entry stays, marked removed; linked again: new.
    ASSERT_EQ(Remove(folder, high), 0) << system_.Logs();
    EXPECT_TRUE(Holders(high).empty());
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_UNCHANGED}, {high, FM_TOC_REMOVED}}));
    ASSERT_EQ(Add(folder, high), 0);
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_UNCHANGED}, {high, FM_TOC_NEW}}));

    // An item changed since: marked changed, with its new time stamp.
    constexpr const char *kLater = "2030-01-02-03.04.05.000006";
    ASSERT_EQ(
        system_.LibrarySql(std::string("UPDATE QDTITEMS SET CHANGED = '") + kLater + "' WHERE ITEMID = '" + low + "'"),
        0);
    EXPECT_EQ(Update(h), (Marked{{low, FM_TOC_CHANGED}, {high, FM_TOC_UNCHANGED}}));
    EXPECT_STREQ(h->pTOCEntry[0].tsItemChanged, kLater);

    // A call still working on the handle keeps it alive through a close.
    ASSERT_EQ(FmUseInternal(FM_HANDLE_TOC, h), 0u);
    EXPECT_EQ(Qx3CloseTOC(&handle, h, nullptr, &rcClose), 0);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_TOC), 1u);
    EXPECT_EQ(h->ulNumOfTOCEntries, 2u) << "still readable by the call that uses it";
    EXPECT_EQ(Qx3GetTOCUpdates(&handle, h, FM_TOC_CHECK_CONTENTS, nullptr, &rcClose), FM_RC_BAD_TOC_HANDLE)
        << "but refused to any new call";
    FmEndUseInternal(FM_HANDLE_TOC, h);
    EXPECT_EQ(Qx3CloseTOC(&handle, h, nullptr, &rcClose), FM_RC_BAD_TOC_HANDLE) << "closed already";
    EXPECT_EQ(Qx3TOCStatus(&handle, h, FM_TOC_CHECK_STAMPS, nullptr, &rcStatus), FM_RC_BAD_TOC_HANDLE);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_TOC), 0u);
}

TEST_P(TOCSystem, RefusalsLeaveTheLibraryAsItWas)
{
    const std::string folder = NewItem(FM_ITEMTYPE_FOLDER);
    const std::string doc = NewItem(FM_ITEMTYPE_DOCUMENT);
    const std::string loose = NewItem(FM_ITEMTYPE_DOCUMENT);

    EXPECT_EQ(Add(folder, folder), FM_RC_SAME_FOLDER_ITEM);
    // Into a document: refused before anything is linked.
    EXPECT_EQ(Add(doc, loose), FM_RC_NOT_A_FOLDER);
    EXPECT_TRUE(Holders(loose).empty());
    // Not in the folder: the library refuses the removal.
    EXPECT_EQ(Remove(folder, loose), FM_RC_REQUEST_FAILED) << system_.Logs();
    // Out of a document: the same refusal, and the parent is no folder.
    EXPECT_EQ(Remove(doc, loose), FM_RC_NOT_A_FOLDER);
    // A document has no contents.
    RCSTRUCT rc{};
    EXPECT_EQ(Open(doc, rc), FM_RC_NOT_A_CONTAINER);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_TOC), 0u);
    // Only the folders that hold an item are listed.
    RCSTRUCT rcX{};
    EXPECT_EQ(ZarUdiGetItemXREF(&handle, const_cast<char *>(loose.c_str()), 1, nullptr, &rcX), FM_RC_BAD_XREF_FILTER);
    // An unknown item.
    RCSTRUCT rcType{};
    EXPECT_EQ(ZarUdiGetItemType(&handle, const_cast<char *>("NOSUCHITEM000000"), nullptr, &rcType), FM_RC_NO_ITEM_ROW);
    EXPECT_EQ(ZarUdiGetItemType(&handle, const_cast<char *>(folder.c_str()), nullptr, &rcType), 0);
    EXPECT_EQ(rcType.ulParam1, FM_ITEMTYPE_FOLDER);
}

TEST_P(TOCSystem, TheContentsEntriesCheckTheirValuesBeforeTheyDispatch)
{
    TOCENTRYSTRUCT entries[FM_TOCDATA_MAX_ENTRIES + 1] = {};
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiGetTOCData(&handle, nullptr, 0, 0, nullptr, &rc), FM_RC_NO_TOC_HANDLE);
    EXPECT_EQ(ZarUdiGetTOCData(&handle, entries, 1, 0, nullptr, &rc), FM_RC_BAD_TOCDATA_FLAGS);
    EXPECT_EQ(ZarUdiGetTOCData(&handle, entries, 0, 1, nullptr, &rc), FM_RC_NO_TOC_ENTRIES);
    EXPECT_EQ(ZarUdiGetTOCData(&handle, entries, FM_TOCDATA_MAX_ENTRIES + 1, 1, nullptr, &rc),
              FM_RC_TOO_MANY_TOC_ENTRIES);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_TOO_MANY_TOC_ENTRIES));
    // Two bad filter values: the later check decides.
    EXPECT_EQ(ZarUdiGetTOC(&handle, nullptr, 3, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, nullptr, &rc),
              FM_RC_BAD_TYPE_FILTER);
    EXPECT_EQ(Qx3TOCCount(&handle, const_cast<char *>("ANYITEM000000000"), FM_TOC_TYPE_BOTH, 3, FM_TOC_BOTH, 0, nullptr,
                          nullptr, &rc),
              FM_RC_BAD_WIP_FILTER);
    EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, const_cast<char *>("ANYITEM000000000"), 32, nullptr, &rc),
              FM_RC_BAD_AFF_TYPE);
}

TEST_P(TOCSystem, SnapshotsOfItemsAndOfTheEntriesOfAFolder)
{
    const std::string folder = NewItem(FM_ITEMTYPE_FOLDER);
    const std::string doc = NewItem(FM_ITEMTYPE_DOCUMENT);
    const std::string other = NewItem(FM_ITEMTYPE_DOCUMENT);
    ASSERT_EQ(Add(folder, doc), 0);
    ASSERT_EQ(Add(folder, other), 0);

    // In no work flow: 6066, and the snapshot all the same.
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiGetItemSnapshot(&handle, const_cast<char *>(doc.c_str()), FM_SNAP_WORKFLOW | FM_SNAP_SYSTEM_ATTRS,
                                    nullptr, &rc),
              FM_RC_NO_WORKFLOW);
    ASSERT_EQ(rc.usParam, 1);
    const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->ulStruct, SNAPSHOTSTRUCT_STRUCT);
    EXPECT_EQ(std::string(snap->szItemID), doc);
    EXPECT_EQ(snap->usItemType, FM_ITEMTYPE_DOCUMENT);
    EXPECT_EQ(snap->usNumViews, 0);
    EXPECT_EQ(snap->ulOpenStatus, FM_OPEN_STATUS_CLOSED);
    EXPECT_EQ(std::strlen(snap->tsCreate), 26u);
    ASSERT_NE(snap->pWmSnapshot, nullptr);
    EXPECT_EQ(snap->pWmSnapshot->usReleaseType, FM_RELEASE_NONE);
    EXPECT_EQ(snap->pWmSnapshot->szWorkBasketID[0], '\0');
    ASSERT_NE(snap->pICView, nullptr);
    ASSERT_EQ(snap->pICView->usNumAttributes, FM_SYSATTR_COUNT);
    EXPECT_EQ(snap->pICView->PATTRLISTSTRUCT[4].usAttrId, 61447);
    ASSERT_NE(snap->pICView->PATTRLISTSTRUCT[4].pszAttributeValue, nullptr);
    EXPECT_EQ(std::strlen(snap->pICView->PATTRLISTSTRUCT[4].pszAttributeValue), 26u);
    RCSTRUCT rcFree{};
    EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);

    // The folder's entries, the middle one empty: its slot holds only its size.
    RCSTRUCT rcToc{};
    ASSERT_EQ(Open(folder, rcToc), 0);
    ASSERT_EQ(rcToc.usParam, 2);
    const auto *e = reinterpret_cast<const TOCENTRYSTRUCT *>(rcToc.ulParam1);
    TOCENTRYSTRUCT three[3] = {e[0], {}, e[1]};
    RCSTRUCT rcData{};
    EXPECT_EQ(ZarUdiGetTOCData(&handle, three, 3, FM_TOCDATA_CHECKOUT, nullptr, &rcData), FM_RC_BAD_TOCDATA_FLAGS);
    ASSERT_EQ(ZarUdiGetTOCData(&handle, three, 3, FM_TOCDATA_SYSTEM_ATTRS | FM_TOCDATA_WORKFLOW, nullptr, &rcData), 0)
        << system_.Logs();
    EXPECT_EQ(rcData.ulParam2, 3u);
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rcData.ulParam1);
    ASSERT_NE(snaps, nullptr);
    EXPECT_EQ(std::string(snaps[0].szItemID), std::string(e[0].szItemID));
    EXPECT_EQ(snaps[1].ulStruct, SNAPSHOTSTRUCT_STRUCT);
    EXPECT_EQ(snaps[1].pWmSnapshot, nullptr);
    EXPECT_EQ(snaps[1].pICView, nullptr);
    EXPECT_EQ(snaps[1].szItemID[0], '\0');
    EXPECT_EQ(std::string(snaps[2].szItemID), std::string(e[1].szItemID));
    ASSERT_NE(snaps[0].pWmSnapshot, nullptr);
    EXPECT_EQ(snaps[2].pWmSnapshot, snaps[0].pWmSnapshot + 1) << "the work-flow parts follow one another";
    ASSERT_NE(snaps[2].pICView, nullptr);
    EXPECT_EQ(snaps[2].pICView->usNumAttributes, FM_SYSATTR_COUNT);
    EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rcData.ulParam1), &rcFree), 0);

    // Asynchronously: the call works on its own copy of all the entries, so
    // the caller may reuse its array as soon as the entry returns.
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
    TOCENTRYSTRUCT mine[2] = {e[0], e[1]};
    RCSTRUCT rcAsync{};
    ASSERT_EQ(ZarUdiGetTOCData(&handle, mine, 2, FM_TOCDATA_SYSTEM_ATTRS, &async, &rcAsync), 0);
    std::memset(mine, 0, sizeof mine);
    constexpr ULONG kWaitMs = 60000;
    ASSERT_EQ(SemWaitEventSem(hev, kWaitMs), 0u);
    (void)SemCloseEventSem(hev);
    ASSERT_EQ(rcAsync.ulRC, 0u) << system_.Logs();
    const auto *asyncSnaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rcAsync.ulParam1);
    ASSERT_NE(asyncSnaps, nullptr);
    EXPECT_EQ(std::string(asyncSnaps[0].szItemID), std::string(e[0].szItemID));
    EXPECT_EQ(std::string(asyncSnaps[1].szItemID), std::string(e[1].szItemID));
    EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rcAsync.ulParam1), &rcFree), 0);
    RCSTRUCT rcClose{};
    EXPECT_EQ(Qx3CloseTOC(&handle, reinterpret_cast<TOCCONTROLSTRUCT *>(rcToc.ulParam2), nullptr, &rcClose), 0);
}

TEST_P(TOCSystem, TheAnnotationPartsOfAnItemComeWithTheirPositions)
{
    const std::string doc = NewItem(FM_ITEMTYPE_DOCUMENT);
    // Two annotation parts with content, one without, and a content part.
    auto part = [&](int num, int len, int aff, const std::string &descr) {
        const std::string stamp = "'2026-01-01-00.00.00.000000'";
        return system_.LibrarySql("INSERT INTO QDTPARTS VALUES ('" + doc + "', 'ANNOT   ', " + std::to_string(num) +
                                  ", " + std::to_string(len) + ", 0, " + stamp + ", " + stamp + ", 1, 1, 0, 0, '', " +
                                  std::to_string(aff) + ", " + std::to_string(num) + ", '" + descr + "')");
    };
    ASSERT_EQ(part(1, 120, 8, "ANNOT:SIZE:120 PART:1 PAGE:2 X:10 Y:20 T:1"), 0);
    ASSERT_EQ(part(2, 64, 8, "ANNOT:SIZE:64 PART:1 PAGE:3 X:300 Y:400 T:2"), 0);
    ASSERT_EQ(part(3, 0, 8, "ANNOT:SIZE:0 PART:1 PAGE:4 X:1 Y:1 T:1"), 0);
    ASSERT_EQ(part(4, 500, 0, ""), 0);

    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, const_cast<char *>(doc.c_str()), FM_AFF_ANNOTATION, nullptr, &rc), 0)
        << system_.Logs();
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u) << "the annotation without content is left out";
    const auto *e = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; i < rc.ulParam2; ++i) {
        EXPECT_EQ(e[i].ulStruct, AFFTOCENTRYSTRUCT_STRUCT);
        EXPECT_EQ(e[i].ulObjType, FM_AFF_ANNOTATION);
        EXPECT_EQ(e[i].Obj.ulStruct, OBJ_STRUCT);
        EXPECT_EQ(std::string(e[i].Obj.szItemID), doc);
        const ANNOTATIONSTRUCT &a = e[i].AnnotationData;
        if (e[i].Obj.ulPart == 1) {
            EXPECT_EQ(e[i].ulObjLength, 120u);
            EXPECT_EQ(a.ulStruct, 120u);
            EXPECT_EQ(a.ulPageNumber, 2u);
            EXPECT_EQ(a.usX, 10);
            EXPECT_EQ(a.usY, 20);
            EXPECT_EQ(a.usT, 1);
        } else {
            EXPECT_EQ(e[i].Obj.ulPart, 2u);
            EXPECT_EQ(a.ulStruct, 64u);
            EXPECT_EQ(a.ulPageNumber, 3u);
            EXPECT_EQ(a.usX, 300);
            EXPECT_EQ(a.usY, 400);
            EXPECT_EQ(a.usT, 2);
        }
    }
    RCSTRUCT rcFree{};
    EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);

    // All parts: the content part is kept, its affiliation read as content.
    RCSTRUCT rcAll{};
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, const_cast<char *>(doc.c_str()), FM_AFF_ALL_PARTS, nullptr, &rcAll),
              0);
    EXPECT_EQ(rcAll.ulParam2, 3u);
    const auto *all = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rcAll.ulParam1);
    int content = 0;
    for (uintptr_t i = 0; all && i < rcAll.ulParam2; ++i)
        content += all[i].ulObjType == FM_AFF_CONTENT ? 1 : 0;
    EXPECT_EQ(content, 1);
    EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(rcAll.ulParam1), &rcFree), 0);
}

TEST_P(TOCSystem, AffiliatedPartsOfAnItemWithoutPartsOfAnUnknownItemAndOfTheSearchFolder)
{
    const std::string doc = NewItem(FM_ITEMTYPE_DOCUMENT);
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, const_cast<char *>(doc.c_str()), FM_AFF_ALL_PARTS, nullptr, &rc), 0)
        << system_.Logs();
    EXPECT_EQ(rc.ulParam1, 0u);
    char unknown[] = "NOSUCHITEM000000";
    EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, unknown, FM_AFF_ANNOTATION, nullptr, &rc), FM_RC_ITEM_NOT_FOUND);
    // The session's search folder is answered without a request: the same
    // unknown id then gives no code.
    std::strcpy(session.szSearchFolderID, unknown);
    EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(&handle, unknown, FM_AFF_ANNOTATION, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 0);
    session.szSearchFolderID[0] = '\0';
}

// A folder suspended until items of some classes arrive.
class FolderReleaseSystem : public TOCSystem {
protected:
    // One awaited class for the folder, with its release type and next basket.
    void Await(const std::string &folder, int16_t sClass, uint16_t usRelease, const std::string &next)
    {
        LibSuspendItemRecord r{};
        r.usCount = static_cast<uint16_t>(Class());
        r.fValue1 = 1; // awaiting a class
        r.fValue2 = 1;
        r.usValue2 = usRelease;
        r.fWorkbasketId = 1;
        std::snprintf(r.achWorkbasketId, sizeof r.achWorkbasketId, "%s", next.c_str());
        EXPECT_EQ(LibDefineSuspendedItem(lib, 1, folder.c_str(), sClass, &r), 0);
        Commit();
    }
    int16_t Class() const { return system_.indexClass().id; }
    // An item in the kit's class (the library's workslips need one).
    std::string ItemOfClass(uint32_t ulType)
    {
        const std::string id = NewItem(ulType);
        EXPECT_EQ(system_.LibrarySql("UPDATE QDTITEMS SET INDXCLASCODE = " + std::to_string(Class()) +
                                     " WHERE ITEMID = '" + id + "'"),
                  0);
        return id;
    }
    int64_t Count(const std::string &sql) { return system_.LibraryNumber(sql); }
    // A work basket of the library's definitions, which a release into it
    // looks up.
    std::string Basket()
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, "Released");
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = 0xFFFF;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkBasket(&handle, &wb, nullptr, &rc), 0) << system_.Logs();
        auto *id = reinterpret_cast<char *>(rc.ulParam1);
        const std::string basket = id ? id : "";
        RCSTRUCT rcFree{};
        if (id) {
            EXPECT_EQ(ZarUdiFree(&handle, id, &rcFree), 0);
        }
        return basket;
    }
};

TEST_P(FolderReleaseSystem, AnAwaitedItemReleasesTheFolderIntoItsNextBasket)
{
    const std::string folder = ItemOfClass(FM_ITEMTYPE_FOLDER);
    const std::string basket = Basket();
    Await(folder, Class(), 0, basket);
    ASSERT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + folder + "'"), 1);

    const std::string doc = ItemOfClass(FM_ITEMTYPE_DOCUMENT);
    RCSTRUCT rcAdd{};
    ASSERT_EQ(ZarUdiAddFolderItem(&handle, const_cast<char *>(folder.c_str()), const_cast<char *>(doc.c_str()), nullptr,
                                  &rcAdd),
              0)
        << rcAdd.ulExtRC << " " << rcAdd.ulExtReason;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + folder + "'"), 0);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "' AND WORKBASKETID = '" + basket + "'"),
        1);
    // The basket's contents list the folder now.
    RCSTRUCT rcToc{};
    ASSERT_EQ(Open(basket, rcToc), 0) << system_.Logs();
    EXPECT_EQ(Marks(rcToc), (std::vector<std::pair<std::string, USHORT>>{{folder, FM_TOC_UNCHANGED}}));
    RCSTRUCT rcClose{};
    EXPECT_EQ(Qx3CloseTOC(&handle, reinterpret_cast<TOCCONTROLSTRUCT *>(rcToc.ulParam2), nullptr, &rcClose), 0);
    // No class cache here: the library's default priority, never a wrapped 60001.
    EXPECT_GE(Count("SELECT BASEPRIORITY FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "'"), 0);
}

// The session has no caches: the next basket is looked up in the library
// (GetWorkBasketInfo's library path). An id that names no work basket there
// is answered as no such basket; the item is filed, and the folder stays
// suspended and out of every basket.
TEST_P(FolderReleaseSystem, ANextBasketTheLibraryDoesNotHaveKeepsTheFolderSuspended)
{
    const std::string folder = ItemOfClass(FM_ITEMTYPE_FOLDER);
    const std::string notABasket = ItemOfClass(FM_ITEMTYPE_FOLDER);
    Await(folder, Class(), 0, notABasket);
    const std::string doc = ItemOfClass(FM_ITEMTYPE_DOCUMENT);
    EXPECT_EQ(Add(folder, doc), FM_RC_WB_UNKNOWN) << system_.Logs();
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM QDTLINKS WHERE PARENTITEMID = '" + folder + "' AND CHILDITEMID = '" + doc + "'"),
        1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + folder + "'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "'"), 0);
}

TEST_P(FolderReleaseSystem, AFolderThatAwaitsAnotherClassStaysWhereItIs)
{
    const std::string folder = ItemOfClass(FM_ITEMTYPE_FOLDER);
    const std::string basket = Basket();
    Await(folder, Class(), 1, basket);
    Await(folder, static_cast<int16_t>(Class() + 1), 1, basket);

    ASSERT_EQ(Add(folder, ItemOfClass(FM_ITEMTYPE_DOCUMENT)), 0) << system_.Logs();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + folder + "'"), 1)
        << "only the arrived class is taken off";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "'"), 0) << "not moved";
}

TEST_P(FolderReleaseSystem, TheReleaseRecordsItsEventAndPutsTheFolderActiveIntoTheBasket)
{
    constexpr ULONG kRecordEvents = 255;
    constexpr int kSuspendedAndRouted = 0x21, kActiveAndRouted = 0x41;
    session.ulEventLogControl = kRecordEvents;
    // Released by an item of an awaited class alone (18), or by the last of
    // the classes awaited all together (19).
    const struct {
        uint16_t usReleaseType;
        int event;
    } cases[] = {{0, 18}, {1, 19}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        const std::string folder = ItemOfClass(FM_ITEMTYPE_FOLDER);
        ASSERT_EQ(system_.LibrarySql("UPDATE QDTITEMS SET WIPSTATUS = " + std::to_string(kSuspendedAndRouted) +
                                     " WHERE ITEMID = '" + folder + "'"),
                  0);
        const std::string basket = Basket();
        Await(folder, Class(), c.usReleaseType, basket);

        ASSERT_EQ(Add(folder, ItemOfClass(FM_ITEMTYPE_DOCUMENT)), 0) << system_.Logs();
        // One event of the folder, naming the user and the arrived class.
        const std::string events = "SELECT COUNT(*) FROM QDTEVENTS WHERE ITEMID = '" + folder + "'";
        EXPECT_EQ(Count(events), 1);
        EXPECT_EQ(Count(events + " AND EVENTCODE = " + std::to_string(c.event) + " AND EVENTDATA LIKE '\"" +
                        std::string(kAdmin) + "\",\"_%\"'"),
                  1);
        // Suspension cleared, activation set, the other bits kept: on the
        // folder's workslip in the basket, and on its item row, which the
        // basket's next-item query reads.
        EXPECT_EQ(Count("SELECT WIPSTATUS FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "' AND WORKBASKETID = '" +
                        basket + "'"),
                  kActiveAndRouted);
        EXPECT_EQ(Count("SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = '" + folder + "'"), kActiveAndRouted);
    }
}

// A folder released into the basket it sits in stays there; its workslip
// takes the activation as its item row does.
TEST_P(FolderReleaseSystem, AFolderReleasedInItsOwnBasketHasTheSameMarksOnItsWorkslipAndItsRow)
{
    constexpr int kSuspendedAndRouted = 0x21, kActiveAndRouted = 0x41;
    const std::string folder = ItemOfClass(FM_ITEMTYPE_FOLDER);
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTITEMS SET WIPSTATUS = " + std::to_string(kSuspendedAndRouted) +
                                 " WHERE ITEMID = '" + folder + "'"),
              0);
    const std::string basket = Basket();
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3AddWorkBasketItem(&handle, const_cast<char *>(basket.c_str()), const_cast<char *>(folder.c_str()), 1,
                                   0, nullptr, &rc),
              0)
        << system_.Logs();
    Await(folder, Class(), 0, basket);

    ASSERT_EQ(Add(folder, ItemOfClass(FM_ITEMTYPE_DOCUMENT)), 0) << system_.Logs();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + folder + "'"), 0) << "released";
    EXPECT_EQ(
        Count("SELECT WIPSTATUS FROM QDTWIPITEMS WHERE ITEMID = '" + folder + "' AND WORKBASKETID = '" + basket + "'"),
        kActiveAndRouted);
    EXPECT_EQ(Count("SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = '" + folder + "'"), kActiveAndRouted);
}

TEST_P(FolderReleaseSystem, AReleaseReadsOnlyTheFoldersOwnSuspensionAndWithoutABasketMovesNothing)
{
    session.ulEventLogControl = 255;
    const std::string one = ItemOfClass(FM_ITEMTYPE_FOLDER), two = ItemOfClass(FM_ITEMTYPE_FOLDER);
    // The library answers a folder's suspension with the rows of every item
    // from its id on: the folder of the higher id waits for another class and
    // names a basket, the other waits for the document's class and names none.
    const std::string &low = std::min(one, two), &high = std::max(one, two);
    const std::string basket = Basket();
    Await(high, static_cast<int16_t>(Class() + 1), 1, basket);
    Await(low, Class(), 0, basket);
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTWIPSUSPITEMS SET NEXTWBID = '" + std::string(16, ' ') +
                                 "' WHERE ITEMID = '" + low + "'"),
              0);

    ASSERT_EQ(Add(low, ItemOfClass(FM_ITEMTYPE_DOCUMENT)), 0) << system_.Logs();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + low + "'"), 0) << "released";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + high + "'"), 1) << "untouched";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTWIPITEMS"), 0) << "no basket to go to: neither folder moved";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTEVENTS"), 0) << "no event without a move";
}

// Check-out and check-in record their events for an item in a work flow only.
TEST_P(FolderReleaseSystem, CheckOutAndInRecordEventsOnlyForAnItemInAWorkFlow)
{
    session.ulEventLogControl = 255;
    constexpr int kInWorkFlow = 0x02;
    const std::string plain = ItemOfClass(FM_ITEMTYPE_DOCUMENT);
    const std::string flowing = ItemOfClass(FM_ITEMTYPE_DOCUMENT);
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTITEMS SET WIPSTATUS = " + std::to_string(kInWorkFlow) +
                                 " WHERE ITEMID = '" + flowing + "'"),
              0);
    for (const std::string &id : {plain, flowing}) {
        std::string item = id;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CheckOutItem(&handle, item.data(), nullptr, &rc), 0) << system_.Logs();
        ASSERT_EQ(Qx3CheckInItem(&handle, item.data(), nullptr, &rc), 0) << system_.Logs();
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTEVENTS WHERE ITEMID = '" + plain + "'"), 0)
        << "neither 8 nor 7 for an item in no work flow";
    const std::string events = "SELECT COUNT(*) FROM QDTEVENTS WHERE ITEMID = '" + flowing + "' AND EVENTDATA = '\"" +
                               std::string(kAdmin) + "\"'";
    EXPECT_EQ(Count(events + " AND EVENTCODE = 8"), 1);
    EXPECT_EQ(Count(events + " AND EVENTCODE = 7"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, FolderReleaseSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, TOCSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// A logged-on session with its caches: the values of a document's class in
// its snapshot and in the snapshots of its folder's entries.
class SnapshotValuesSystem : public LoggedOnSystemTest {
protected:
    SnapshotValuesSystem() : LoggedOnSystemTest("FIPSNAP") {}
    std::string Create(USHORT usType, USHORT usClass, std::vector<ATTRLISTSTRUCT> attrs)
    {
        return CreateItem(usType, usClass, std::move(attrs)).id;
    }
    // The value of an attribute in a view, or "<none>".
    static std::string ValueIn(const ICVIEWSTRUCT *v, USHORT usAttr)
    {
        for (USHORT i = 0; v && i < v->usNumAttributes; ++i)
            if (v->PATTRLISTSTRUCT[i].usAttrId == usAttr)
                return v->PATTRLISTSTRUCT[i].pszAttributeValue ? v->PATTRLISTSTRUCT[i].pszAttributeValue : "<none>";
        return "<absent>";
    }
};

TEST_P(SnapshotValuesSystem, TheValuesOfTheClasssViewComeWithTheSnapshots)
{
    const std::string doc =
        Create(FM_ITEMTYPE_DOCUMENT, Class(),
               {Value(Attr(kTitle), "Quarterly invoice"), Value(Attr(kPages), "0042"), Value(61450, "Invoice 117")});
    ASSERT_EQ(doc.size(), 16u) << system_.Logs();
    const std::string folder = Create(FM_ITEMTYPE_FOLDER, 0, {});
    ASSERT_EQ(folder.size(), 16u) << system_.Logs();

    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiGetItemSnapshot(h, const_cast<char *>(doc.c_str()), FM_SNAP_VIEW_ATTRS | FM_SNAP_SYSTEM_ATTRS,
                                    nullptr, &rc),
              0)
        << system_.Logs();
    const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->usNumViews, 1);
    ASSERT_NE(snap->pICView, nullptr);
    EXPECT_EQ(snap->pICView->usIndexClass, Class());
    EXPECT_EQ(ValueIn(snap->pICView, Attr(kTitle)), "Quarterly invoice");
    EXPECT_EQ(ValueIn(snap->pICView, Attr(kPages)), "42");
    EXPECT_EQ(ValueIn(snap->pICView, Attr(kCode)), "<none>");
    EXPECT_EQ(ValueIn(snap->pICView, 61450), "Invoice 117");
    Free(rc.ulParam1);

    RCSTRUCT rcAdd{};
    ASSERT_EQ(
        ZarUdiAddFolderItem(h, const_cast<char *>(folder.c_str()), const_cast<char *>(doc.c_str()), nullptr, &rcAdd),
        0);
    RCSTRUCT rcToc{};
    ASSERT_EQ(ZarUdiGetTOC(h, const_cast<char *>(folder.c_str()), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0,
                           nullptr, nullptr, nullptr, &rcToc),
              0);
    ASSERT_EQ(rcToc.usParam, 1);
    RCSTRUCT rcData{};
    ASSERT_EQ(ZarUdiGetTOCData(h, reinterpret_cast<TOCENTRYSTRUCT *>(rcToc.ulParam1), 1,
                               FM_TOCDATA_VIEW_ATTRS | FM_TOCDATA_SYSTEM_ATTRS | FM_TOCDATA_CHECKOUT, nullptr, &rcData),
              0)
        << system_.Logs();
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rcData.ulParam1);
    ASSERT_NE(snaps, nullptr);
    EXPECT_EQ(ValueIn(snaps[0].pICView, Attr(kTitle)), "Quarterly invoice");
    EXPECT_EQ(ValueIn(snaps[0].pICView, Attr(kPages)), "42");
    EXPECT_EQ(snaps[0].pICView->usNumAttributes, kClassAttributeCount + FM_SYSATTR_COUNT);
    Free(rcData.ulParam1);
    RCSTRUCT rcClose{};
    EXPECT_EQ(Qx3CloseTOC(h, reinterpret_cast<TOCCONTROLSTRUCT *>(rcToc.ulParam2), nullptr, &rcClose), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SnapshotValuesSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
