// The catalogue lookups through their public entries against the real
// library server of the test kit, on SQLite and PostgreSQL: a light session
// asks the library server for the kit's index class, its view and its six
// attributes, their names in every language and the user's privileges; the
// same handle with caches built by hand answers from them instead; every
// block goes back through ZarUdiFree.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcache.h"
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

constexpr USHORT kUnknownId = 9999;
constexpr ULONG kWaitMs = 60000;
constexpr const char *kLanguage = "ENU";

class LookupSystem : public LightSessionSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenLightSession("FMLOOK", false);
    }

    // A block a call handed back: it must be one that ZarUdiFree frees, once.
    void Free(uintptr_t block)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(block), &rc), 0);
        EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(block), &rc), FM_RC_BAD_FREE) << "freed already";
    }
    // Sends one order that pfnAdd adds, as the administrator, in a request
    // of its own: 0 or the request's code; *pusId the id a define reply
    // generated.
    template <typename Add>
    USHORT Send(Add &&add, USHORT *pusId = nullptr)
    {
        constexpr ULONG kDefinitionCall = 10;
        if (const uint16_t rcAdd = add(); rcAdd != 0)
            return rcAdd;
        DOCSSRESPONSEINFO info{};
        RCSTRUCT rc{};
        LSTELEMHANDLE *reply = nullptr;
        USHORT rcSubmit = SubmitRequestBlockQuery(&session, FM_SUBMIT_COMMIT, kDefinitionCall, &info, &rc, &reply);
        if (rcSubmit == FM_RC_SUBMIT_REPLY_FAILED)
            rcSubmit = static_cast<USHORT>(info.lFMCode);
        if (rcSubmit == 0 && pusId)
            rcSubmit = ExtractGeneratedID(1, reply, pusId, &rc);
        if (reply)
            (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, reply);
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        return rcSubmit;
    }
    // Adds (action 1) or deletes (action 3) an attribute: its id, 0 when the
    // library server refused.
    USHORT DefineAttr(uint16_t usAction, USHORT usId, const char *pszName)
    {
        constexpr int16_t kFixedChar = 452;
        USHORT id = usId;
        const USHORT rc = Send(
            [&] {
                return LibDefineIndexClassAttr(lib, usAction, static_cast<int16_t>(usId), kLanguage, pszName,
                                               kFixedChar, 1, 8, 0);
            },
            usAction == 1 ? &id : nullptr);
        return rc == 0 ? id : 0;
    }
    template <typename T>
    static std::vector<T> Entries(const RCSTRUCT &rc)
    {
        const auto *p = reinterpret_cast<const T *>(rc.ulParam1);
        return p ? std::vector<T>(p, p + rc.ulParam2) : std::vector<T>();
    }
};

TEST_P(LookupSystem, ALightSessionListsClassesViewsAttributesAndNamesFromTheServer)
{
    const IndexClass &kit = system_.indexClass();
    const auto classId = static_cast<USHORT>(kit.id);
    const auto viewId = static_cast<USHORT>(kit.view);
    RCSTRUCT rc{};

    // An attribute with a name in a second language.
    ASSERT_EQ(Send([&] { return LibDefineNLSLanguage(lib, 1, "FRA", "Francais"); }), 0) << system_.Logs();
    const USHORT named = DefineAttr(1, 0, "Named twice");
    ASSERT_GT(named, 0) << system_.Logs();
    ASSERT_EQ(Send([&] {
                  return LibDefineIndexClassAttr(lib, 2, static_cast<int16_t>(named), "FRA", "Nomme deux fois", 452, 1,
                                                 8, 0);
              }),
              0)
        << system_.Logs();
    ASSERT_EQ(Qx3ListAttrNames(&handle, named, nullptr, &rc), 0);
    {
        std::vector<std::string> names;
        for (const NAMELANGUAGESTRUCT &n : Entries<NAMELANGUAGESTRUCT>(rc)) {
            EXPECT_EQ(n.ulStruct, NAMELANGUAGESTRUCT_STRUCT);
            names.push_back(std::string(n.achLanguageCode) + ":" + n.szName);
        }
        EXPECT_EQ(names, (std::vector<std::string>{std::string(kLanguage) + ":Named twice", "FRA:Nomme deux fois"}))
            << "every language";
    }
    Free(rc.ulParam1);

    // The classes: the list option plays no part here.
    ASSERT_EQ(ZarUdiListClasses(&handle, 6, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.usParam, 1);
    bool fKitClass = false;
    for (const NAMESTRUCT &n : Entries<NAMESTRUCT>(rc)) {
        EXPECT_EQ(n.ulStruct, NAMESTRUCT_STRUCT);
        EXPECT_GT(n.usID, 0);
        fKitClass = fKitClass || (n.usID == classId && std::string(n.szName) == kClassName);
    }
    EXPECT_TRUE(fKitClass);
    Free(rc.ulParam1);

    ASSERT_EQ(Qx3ListAttrs(&handle, nullptr, &rc), 0);
    size_t found = 0;
    for (const NAMESTRUCT &n : Entries<NAMESTRUCT>(rc))
        for (size_t i = 0; i < kClassAttributeCount; ++i)
            found += n.usID == static_cast<USHORT>(kit.attrs[i]) && std::string(n.szName) == kClassAttributes[i].name;
    EXPECT_EQ(found, kClassAttributeCount);
    Free(rc.ulParam1);

    // The views of the class; an unknown class has none.
    ASSERT_EQ(ZarUdiListClassViews(&handle, classId, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(Entries<NAMESTRUCT>(rc)[0].usID, viewId);
    Free(rc.ulParam1);
    EXPECT_EQ(ZarUdiListClassViews(&handle, kUnknownId, nullptr, &rc), FM_RC_CLASS_WITHOUT_VIEW);

    // Names in every language; an id without names has none, and no block.
    ASSERT_EQ(Qx3ListClassNames(&handle, classId, nullptr, &rc), 0);
    bool fNamed = false;
    for (const NAMELANGUAGESTRUCT &n : Entries<NAMELANGUAGESTRUCT>(rc)) {
        EXPECT_EQ(n.ulStruct, NAMELANGUAGESTRUCT_STRUCT);
        fNamed = fNamed || (std::string(n.achLanguageCode) == kLanguage && std::string(n.szName) == kClassName);
    }
    EXPECT_TRUE(fNamed);
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3ListAttrNames(&handle, static_cast<USHORT>(kit.attrs[kTitle]), nullptr, &rc), 0);
    ASSERT_GE(rc.ulParam2, 1u);
    EXPECT_STREQ(Entries<NAMELANGUAGESTRUCT>(rc)[0].szName, "Title");
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3ListClassViewNames(&handle, kUnknownId, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.usParam, 0);
    struct ZeroCase {
        LONG (*entry)(SIMSESSION *, USHORT, ASYNCCTLSTRUCT *, RCSTRUCT *);
        LONG code;
    };
    for (const ZeroCase &c :
         {ZeroCase{Qx3ListClassNames, FM_RC_CLASS_NOT_FOUND}, ZeroCase{Qx3ListClassViewNames, FM_RC_BAD_VIEW_ID},
          ZeroCase{Qx3ListAttrNames, FM_RC_ATTR_NOT_FOUND}}) {
        EXPECT_EQ(c.entry(&handle, 0, nullptr, &rc), c.code);
        EXPECT_EQ(static_cast<LONG>(rc.ulRC), c.code);
    }
}

TEST_P(LookupSystem, ALightSessionReadsDefinitionsAndPrivilegesFromTheServer)
{
    const IndexClass &kit = system_.indexClass();
    const auto classId = static_cast<USHORT>(kit.id);
    const auto viewId = static_cast<USHORT>(kit.view);
    RCSTRUCT rc{};

    // The class's definition: no view id from the server.
    ASSERT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_CLASS, classId, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    {
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(info->ulStruct, CLASSINFOSTRUCT_STRUCT);
        EXPECT_STREQ(info->szClassName, kClassName);
        EXPECT_EQ(info->usIndexClass, classId);
        EXPECT_EQ(info->usViewID, 0);
        EXPECT_STREQ(info->szACLName, "") << "the top folder names no access list";
        EXPECT_STREQ(info->achLanguageCode, kLanguage);
        ASSERT_EQ(info->usNbrAttrIds, kClassAttributeCount);
        for (size_t i = 0; i < kClassAttributeCount; ++i) {
            SCOPED_TRACE(kClassAttributes[i].name);
            EXPECT_EQ(info->pClassAttrStruct[i].ulStruct, CLASSATTRSTRUCT_STRUCT);
            EXPECT_EQ(info->pClassAttrStruct[i].usAttrId, static_cast<USHORT>(kit.attrs[i]));
            EXPECT_EQ(info->pClassAttrStruct[i].fAttrRequiredField != 0, kClassAttributes[i].required);
        }
    }
    Free(rc.ulParam1);

    // The view's: its name, and nothing of the class's storage.
    ASSERT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_VIEW, viewId, nullptr, &rc), 0);
    {
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(info->usViewID, viewId);
        EXPECT_EQ(info->usIndexClass, classId);
        EXPECT_STREQ(info->szCollectionName, "");
        EXPECT_STREQ(info->szStoreSite, "");
        EXPECT_EQ(info->usMaxVersions, 0);
        EXPECT_EQ(info->usNbrAttrIds, kClassAttributeCount);
    }
    Free(rc.ulParam1);
    EXPECT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_CLASS, kUnknownId, nullptr, &rc), FM_RC_CLASS_NOT_FOUND);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(ZarUdiGetClassInfo(&handle, 3, classId, nullptr, &rc), FM_RC_BAD_CLASS_TYPE);

    // Attributes: the server's, and a system attribute of the table.
    struct AttrCase {
        size_t attr;
        USHORT type;
    };
    for (const AttrCase &c : {AttrCase{kTitle, 1}, AttrCase{kCode, 2}, AttrCase{kStamped, 9}, AttrCase{kPages, 4}}) {
        SCOPED_TRACE(kClassAttributes[c.attr].name);
        ASSERT_EQ(ZarUdiGetAttrInfo(&handle, static_cast<USHORT>(kit.attrs[c.attr]), nullptr, &rc), 0);
        const auto *a = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
        EXPECT_STREQ(a->szAttributeName, kClassAttributes[c.attr].name);
        EXPECT_EQ(a->usAttrType, c.type);
        EXPECT_EQ(a->lMin, kClassAttributes[c.attr].min);
        EXPECT_EQ(a->lMax, kClassAttributes[c.attr].max);
        EXPECT_STREQ(a->achLanguageCode, kLanguage);
        Free(rc.ulParam1);
    }
    EXPECT_EQ(ZarUdiGetAttrInfo(&handle, kUnknownId, nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    // The server answers the attributes from an id up: an id that is none is
    // not answered with the next attribute.
    const USHORT gap = DefineAttr(1, 0, "Gap");
    const USHORT next = DefineAttr(1, 0, "After the gap");
    ASSERT_GT(gap, 0) << system_.Logs();
    ASSERT_GT(next, gap);
    ASSERT_EQ(DefineAttr(3, gap, ""), gap);
    EXPECT_EQ(ZarUdiGetAttrInfo(&handle, gap, nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(rc.ulParam1, 0u);
    ASSERT_EQ(ZarUdiGetAttrInfo(&handle, next, nullptr, &rc), 0);
    EXPECT_STREQ(reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName, "After the gap");
    Free(rc.ulParam1);
    ASSERT_EQ(ZarUdiGetAttrInfo(&handle, 61440, nullptr, &rc), 0);
    EXPECT_STREQ(reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName, "OIM_ID_UID");
    Free(rc.ulParam1);

    // Privileges: 400 characters of the user's string for the class's view.
    ASSERT_EQ(Qx3QueryClassPriv(&handle, FM_CLASSTYPE_CLASS, classId, nullptr, &rc), 0);
    {
        const std::string privs = reinterpret_cast<const char *>(rc.ulParam1);
        EXPECT_EQ(privs.size(), size_t{FM_PRIV_CHARS});
        EXPECT_EQ(privs.find_first_not_of("01"), std::string::npos);
        EXPECT_NE(privs.find('1'), std::string::npos) << "the administrator has privileges";
    }
    Free(rc.ulParam1);
    EXPECT_EQ(Qx3QueryClassPriv(&handle, FM_CLASSTYPE_VIEW, kUnknownId, nullptr, &rc), FM_RC_CLASS_NOT_FOUND);

    // Asynchronously, told by an event semaphore.
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, hev, 0, 0, 0};
    ASSERT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_CLASS, classId, &async, &rc), 0);
    ASSERT_EQ(SemWaitEventSem(hev, kWaitMs), 0u);
    EXPECT_EQ(rc.ulRC, 0u);
    ASSERT_EQ(rc.usParam, 1);
    EXPECT_STREQ(reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szClassName, kClassName);
    Free(rc.ulParam1);
    (void)SemCloseEventSem(hev);
    EXPECT_EQ(session.lDupSessionCounter, 0) << "every call's own library session was ended";

    // A class of an access list of its own gets the list's name, which its
    // item carries.
    constexpr int kAllPrivilegesCode = 1;
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTCLASSDEFS SET DFLTACCLISTCODE = " + std::to_string(kAllPrivilegesCode) +
                                 " WHERE CLASSID = " + std::to_string(classId)),
              0);
    ASSERT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_CLASS, classId, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szACLName, "All Privileges");
    Free(rc.ulParam1);

    // A light session keeps no class cache: no current view.
    EXPECT_EQ(ZarUdiGetIndexClassView(&handle, classId, nullptr, &rc), FM_RC_CLASS_NOT_CACHED);
}

TEST_P(LookupSystem, TheHandleOfASessionWithCachesAnswersFromThem)
{
    const IndexClass &kit = system_.indexClass();
    const auto classId = static_cast<USHORT>(kit.id);
    const auto viewId = static_cast<USHORT>(kit.view);
    RCSTRUCT rc{};

    // Answers that the library server does not hold come from the caches.
    SESSIONVIEWINFO views[2]{};
    views[0].usView = viewId;
    std::strcpy(views[0].szViewName, "Cached base view");
    views[1].usView = static_cast<USHORT>(viewId + 100);
    std::strcpy(views[1].szViewName, "Cached second view");
    SESSIONATTRINFO viewAttr{0, 2};
    views[0].pAttrInfo = &viewAttr;
    views[0].usNumAttrs = 1;
    SESSIONVIEWINFO bare{};
    bare.usView = static_cast<USHORT>(viewId + 200);
    SESSIONCLASSINFO cls[2]{};
    cls[0].usIndexClass = classId;
    std::strcpy(cls[0].szClassName, "Cached class");
    cls[0].pViewInfo = views;
    cls[0].usNumViews = 2;
    cls[1].usIndexClass = bare.usView;
    std::strcpy(cls[1].szClassName, "Without attributes");
    cls[1].pViewInfo = &bare;
    cls[1].usNumViews = 1;
    session.pClassInfo = cls;
    session.usNumIndexClass = 2;
    session.fSessionType = 0;

    // Options with bits above the lowest ask for classes with attributes.
    struct ListCase {
        ULONG options;
        ULONG count;
    };
    for (const ListCase &c : {ListCase{0, 2}, ListCase{1, 1}, ListCase{6, 1}}) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(ZarUdiListClasses(&handle, c.options, nullptr, &rc), 0);
        ASSERT_EQ(rc.ulParam2, c.count);
        EXPECT_STREQ(Entries<NAMESTRUCT>(rc)[0].szName, "Cached class");
        Free(rc.ulParam1);
    }
    ASSERT_EQ(ZarUdiGetClassInfo(&handle, FM_CLASSTYPE_CLASS, classId, nullptr, &rc), 0);
    EXPECT_EQ(reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->usViewID, viewId) << "the base view";
    Free(rc.ulParam1);

    struct ViewCase {
        USHORT classId, viewId;
        LONG code;
    };
    for (const ViewCase &c :
         {ViewCase{kUnknownId, viewId, FM_RC_CLASS_NOT_CACHED}, ViewCase{classId, kUnknownId, FM_RC_VIEW_NOT_OF_CLASS},
          ViewCase{classId, views[1].usView, 0}}) {
        EXPECT_EQ(ZarUdiSetIndexClassView(&handle, c.classId, c.viewId, nullptr, &rc), c.code);
        EXPECT_EQ(static_cast<LONG>(rc.ulRC), c.code);
    }
    ASSERT_EQ(ZarUdiGetIndexClassView(&handle, classId, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam1, views[1].usView) << "the current view changed";
    session.pClassInfo = nullptr;
    session.usNumIndexClass = 0;
}

INSTANTIATE_TEST_SUITE_P(Backends, LookupSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
