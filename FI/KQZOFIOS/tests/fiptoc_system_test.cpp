// Folders and their tables of contents through the public entries against
// the real library server of the test kit, on SQLite and PostgreSQL: items
// linked into a folder and out again, the folder's contents read, brought
// up to date and counted, the folders that hold an item, and the refusals
// that must leave the library as it was.
#include "syskit.h"

#include "kqzapi.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr ULONG kLightSession = 1;
constexpr const char *kLanguage = "ENU";

class TOCSystem : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &lib, 0), 0);
        ASSERT_EQ(LibChooseLibrary(lib, kLibrary, "FMTOC", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(lib, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        session.fSessionType = kLightSession;
        session.pSession = lib;
        std::strcpy(session.pszDefaultLanguageCode, kLanguage);
        std::strcpy(session.pszUserIDSession, kAdmin);
        for (ULONG &wait : session.ulTimeoutValues)
            wait = LC_RESPONSE_WAIT_MS;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxDupSessionCounter), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxCheckoutSem), 0);
        ASSERT_EQ(FmOpenCallRegistry(&session), 0);
        data.pSession = lib;
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        fRegistered = true;
    }
    void TearDown() override
    {
        if (fRegistered)
            FmRetireHandle(&handle);
        FmCloseCallRegistry(&session);
        FmFreeCheckOutList(&session);
        for (HMTX h :
             {session.hmtxTimeoutSem, session.hmtxDupSessionCounter, session.hmtxUserExitSem, session.hmtxCheckoutSem})
            if (h)
                (void)sCloseMutexSem(h);
        if (lib) {
            (void)LibDisconnectLibrary(lib);
            (void)LibEndSession(lib);
        }
        SystemTest::TearDown();
    }

    // A new item of the type, made through the library client.
    std::string NewItem(uint32_t ulType)
    {
        char id[LIB_ITEMID_BUFFER] = {};
        EXPECT_EQ(LibStoreItemOnly(lib, nullptr, ulType, id), 0);
        DOCSSRESPONSEINFO info{};
        RCSTRUCT rc{};
        LSTELEMHANDLE *reply = nullptr;
        constexpr ULONG kSetUpCall = 10;
        EXPECT_EQ(SubmitRequestBlockQuery(&session, FM_SUBMIT_COMMIT, kSetUpCall, &info, &rc, &reply), 0)
            << system_.Logs();
        if (reply)
            (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, reply);
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        return std::string(id, strnlen(id, FM_ITEMID_SIZE - 1));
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

    PLIBSESSION lib = nullptr;
    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    bool fRegistered = false;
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
    EXPECT_EQ(entry->ulStruct, TOCENTRYSTRUCT_SIZE);
    EXPECT_EQ(std::strlen(entry->tsItemChanged), 26u);
    RCSTRUCT rcClose{};
    EXPECT_EQ(Qx3CloseTOC(&handle, reinterpret_cast<TOCCONTROLSTRUCT *>(rc2.ulParam2), nullptr, &rcClose), 0);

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

    EXPECT_EQ(Qx3CloseTOC(&handle, h, nullptr, &rcClose), 0);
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

INSTANTIATE_TEST_SUITE_P(Backends, TOCSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
