/*
 * The walks through library definitions: the administrator defines a new
 * kind of document in the windows (its attributes, its index class with
 * every page, its view and its index, and the workflow its documents go
 * through, the second language it is named in, and a control-parameter
 * set, an object server and a collection of the library server), which a
 * C program of the client interface then stores, finds and routes; opens the library-definitions folder and its index classes,
 * sees a class's views and indexes as children in the tree view, defines an
 * index in the index dialog, and deletes a class, whose definition items go
 * with it. What each step changed is read back from the library by a second
 * session.
 */
#include "kqzsadefs.h"
#include "sadefsteps.h"
#include "sample.h"
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/defcoll.h"
#include "kqz/sql.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char **environ;

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sa = kqz::sa;
using sa::steps::Enabled;
using sa::steps::LineOf;
using sa::steps::Pick;
using sa::steps::Press;
using sa::steps::WaitFor;

constexpr LONG kLibraryDefsLine = 1;
constexpr ULONG kAllClasses = 1;
constexpr ULONG kCmdTreeView = 123, kCmdIndexes = 141, kCmdDelete = 119, kCmdRefresh = 126;
constexpr ULONG kConfirmDlg = 180, kConfirmOk = 155;
constexpr ULONG kIndexDlg = 6800, kIndexName = 6801, kIndexAvail = 6802, kIndexAdd = 6803, kIndexRemove = 6804,
                kIndexChosen = 6805, kIndexAscending = 6806, kIndexDescending = 6807, kIndexOk = 155,
                kIndexCancel = 156;

// The index-class notebook and the controls of its pages.
constexpr ULONG kBookDlg = 150, kBook = 151, kBookOk = 155, kBookCancel = 156;
constexpr LONG kBookWidth = 656;
constexpr int kPageCount = 5;
constexpr ULONG kClassName = 7103, kAcls = 7112, kAvail = 7105, kAdd = 7106, kRemove = 7107, kInClass = 7108;
constexpr ULONG kViewAttr = 7455, kText13 = 7201, kText14 = 7202, kSite = 7301, kSiteColl = 7302, kServer2 = 7303,
                kFlowCheck = 7402;
constexpr ULONG kCmdDetailsView = 122, kDefClassTwiceBox = 8520, kNoDefClassBox = 8518, kReadOnlyBox = 2176;
// The state the library reports of a class's module while the jobber builds it.
constexpr int kModuleBuilding = 7376;
constexpr ULONG kModuleRequested = 0xFFFF;
constexpr ULONG kAttrInUseBox = 8521, kNoDataBox = 8503, kBoxOk = 1;

class Walk : public AdminWalk {
protected:
    // The page of the notebook that holds control turned to, as a person
    // presses the page button beside the status line until it shows.
    bool TurnToPageOf(HWND book, ULONG id)
    {
        return sa::steps::TurnWithPageButtons(book, kBook, Control(book, id), kBookWidth, kPageCount);
    }
    bool OkEnabled(HWND book) { return Enabled(book, kBookOk); }
    // A line of a drop-down list chosen with the arrow keys, as a person picks it.
    static APIRET Choose(HWND dlg, ULONG combo, const std::string &line)
    {
        return sa::steps::ChooseLine(dlg, combo, line);
    }
    // The notebook of a record opened by a double click, its lists arrived.
    HWND OpenNotebook(const std::string &line)
    {
        EXPECT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, line), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kBookDlg);
        EXPECT_TRUE(WaitFor(
            [&] { return !Lines(Control(book, kAcls)).empty() && !Lines(Control(book, kAvail)).empty(); }, kWaitMs))
            << Seen();
        // Its replies are in once it takes input again.
        EXPECT_TRUE(WaitFor([&] { return Query(Control(book, kClassName)).fEnabled != 0; }, kWaitMs));
        return book;
    }
    // The library-definitions folder opened from the main window.
    void OpenLibraryDefinitions()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, kLibraryDefsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        defs_ = Visible(WDRV_ANY_ID, "Library Definitions - Icon View");
        ASSERT_NE(defs_, 0u);
    }
    // The index-classes window opened from the folder, its list arrived.
    void OpenIndexClasses()
    {
        ASSERT_NO_FATAL_FAILURE(OpenLibraryDefinitions());
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(defs_, kFolderCnr, &cnr), NO_ERROR);
        ASSERT_EQ(LinesOnceFilled(cnr, kWaitMs), (std::vector<std::string>{"Attributes", "Index Classes"}));
        ASSERT_EQ(sa::steps::ClickLineOf(cnr, "Index Classes"), NO_ERROR);
        ASSERT_EQ(WinDrvClick(cnr, 0, LineOf(cnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        classes_ = Visible(WDRV_ANY_ID, "Index Classes - Icon View");
        ASSERT_NE(classes_, 0u);
        ASSERT_EQ(WinDrvControl(classes_, kFolderCnr, &classCnr_), NO_ERROR);
        ASSERT_TRUE(
            WaitFor([&] { return LineOf(classCnr_, sample::kLetterClass) >= 0 && Query(classCnr_).fEnabled; }, kWaitMs))
            << Seen();
    }
    USHORT ClassId(const std::string &name)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        if (!s.get() || ZarUdiListClasses(s.get(), kAllClasses, nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return id;
    }
    std::vector<std::string> IndexNames(USHORT cls)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        std::vector<std::string> names;
        if (!s.get() || ZarUdiGetClassIndexes(s.get(), cls, nullptr, &rc) != 0)
            return names;
        const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; x && i < rc.ulParam2; ++i)
            names.push_back(FixedText(x[i].szIndexName, sizeof x[i].szIndexName));
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return names;
    }
    // The number of the definition class's items that describe id.
    int DefItems(const char *defClass, USHORT id)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        if (!s.get())
            return -1;
        const bool classes = std::strcmp(defClass, sa::kIndexDefClass) == 0;
        return static_cast<int>(
            sa::steps::DefItemTexts(s.get(), defClass, classes ? sa::kIndexDefValues : sa::kViewDefValues, id).size());
    }
    // A class made by a second session as the program makes one: with an
    // item of each definition class keyed by its id.
    USHORT MakeClass(const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        const USHORT attr = AttrId(attrName);
        if (!s.get() || !attr)
            return 0;
        CLASSATTRSTRUCT a{CLASSATTRSTRUCT_STRUCT, FALSE, 0, attr};
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        ci.pClassAttrStruct = &a;
        ci.usNbrAttrIds = 1;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", name);
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        if (Qx3CreateClass(s.get(), &ci, 0, FM_ACL_KEEP, nullptr, &rc) != 0)
            return 0;
        const auto id = static_cast<USHORT>(rc.ulParam1);
        for (const char *defClass : {sa::kIndexDefClass, sa::kViewDefClass}) {
            const USHORT cls = ClassId(defClass);
            RCSTRUCT irc{};
            ZarUdiGetClassInfo(s.get(), FM_CLASSTYPE_CLASS, cls, nullptr, &irc);
            const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(irc.ulParam1);
            const std::string key = std::to_string(id);
            ATTRLISTSTRUCT v{};
            v.ulStruct = ATTRLISTSTRUCT_STRUCT;
            v.pszAttributeValue = const_cast<char *>(key.c_str());
            v.usAttrId = info ? info->pClassAttrStruct[0].usAttrId : 0;
            RCSTRUCT crc{};
            EXPECT_EQ(ZarUdiCreateItem(s.get(), FM_ITEMTYPE_DOCUMENT, cls, 1, &v, 2, nullptr, &crc), 0) << crc.ulExtRC;
            RCSTRUCT freed{};
            ZarUdiFree(s.get(), reinterpret_cast<void *>(irc.ulParam1), &freed);
            if (crc.ulParam1)
                ZarUdiFree(s.get(), reinterpret_cast<void *>(crc.ulParam1), &freed);
        }
        return id;
    }
    // Waits until the library has built the new class's module: until then the class
    // cannot be deleted (8250, "try again later").
    void WaitForModule(USHORT cls)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        ULONG status = kModuleRequested;
        ASSERT_TRUE(WaitFor(
            [&] {
                RCSTRUCT rc{};
                if (Qx3GetIndexClassStatus(s.get(), cls, nullptr, &rc) != 0)
                    return false;
                status = static_cast<ULONG>(rc.ulParam1);
                return status != kModuleRequested && status != static_cast<ULONG>(kModuleBuilding);
            },
            kWaitMs))
            << "the module of class " << cls << " is still being built";
        ASSERT_EQ(status, 0u) << "the module of class " << cls << " failed";
    }
    USHORT AttrId(const std::string &name)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        if (!s.get() || Qx3ListAttrs(s.get(), nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return id;
    }
    // A view of a class made by a second session: its id.
    USHORT MakeView(USHORT cls, const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        const USHORT attr = AttrId(attrName);
        if (!s.get() || !attr)
            return 0;
        CLASSATTRSTRUCT a{CLASSATTRSTRUCT_STRUCT, FALSE, 2, attr};
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        ci.pClassAttrStruct = &a;
        ci.usNbrAttrIds = 1;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", name);
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateClass(s.get(), &ci, cls, FM_ACL_KEEP, nullptr, &rc), 0) << rc.ulRC << " " << rc.ulExtRC;
        return static_cast<USHORT>(rc.ulParam1);
    }
    APIRET DeleteView(USHORT view)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        return s.get() ? Qx3DeleteClass(s.get(), FM_CLASSTYPE_VIEW, view, nullptr, &rc) : 1;
    }
    APIRET AddIndex(USHORT cls, const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        CLASSINDEXATTRSTRUCT a{CLASSINDEXATTRSTRUCT_STRUCT, AttrId(attrName), FM_SORT_ASCENDING};
        CLASSINDEXSTRUCT x{};
        x.ulStruct = CLASSINDEXSTRUCT_STRUCT;
        x.fIndexFlags = FM_INDEX_NONUNIQUE;
        x.pClassIndexAttr = &a;
        x.usNbrAttrIds = 1;
        std::snprintf(x.szIndexName, sizeof x.szIndexName, "%s", name);
        RCSTRUCT rc{};
        return s.get() ? Qx3AddIndex(s.get(), cls, &x, nullptr, &rc) : 1;
    }
    // The icon a class's record shows, as the details view tells it.
    std::string IconOfLine(const std::string &name)
    {
        for (const std::string &l : Lines(classCnr_))
            if (l.size() > name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0)
                return l.substr(0, l.find('\t'));
        return {};
    }
    void ToTreeView()
    {
        ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdTreeView), NO_ERROR);
        ASSERT_NE(Visible(WDRV_ANY_ID, "Index Classes - Tree View"), 0u);
    }
    HWND OpenIndexDialog(const std::string &cls)
    {
        EXPECT_EQ(sa::steps::ClickLineOf(classCnr_, cls), NO_ERROR);
        EXPECT_EQ(WinDrvChooseMenu(classes_, kCmdIndexes), NO_ERROR);
        const HWND dlg = Visible(kIndexDlg);
        EXPECT_TRUE(WaitFor([&] { return !Lines(Control(dlg, kIndexAvail)).empty(); }, kWaitMs)) << Seen();
        return dlg;
    }

    // The index-classes window opened from library definitions shows the
    // box of message and closes once it is answered.
    void ExpectIndexClassesRefused(ULONG message)
    {
        ASSERT_NO_FATAL_FAILURE(OpenLibraryDefinitions());
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(defs_, kFolderCnr, &cnr), NO_ERROR);
        ASSERT_FALSE(LinesOnceFilled(cnr, kWaitMs).empty());
        ASSERT_EQ(WinDrvClick(cnr, 0, LineOf(cnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_OK), NO_ERROR);
        HWND classes = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                return WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Icon View", WDRV_VISIBLE_ONLY, 0,
                                        &classes) != NO_ERROR;
            },
            kWaitMs))
            << "the window closes";
        ASSERT_NO_FATAL_FAILURE(Close());
    }

    HWND defs_ = 0, classes_ = 0, classCnr_ = 0;
};

// The C program of the walk run to its end against the library, as the
// administrator: its exit status, what it printed into *out.
int RunRouteProgram(const std::string &root, const std::string &password, std::string *out)
{
    const std::string log = root + "/LOG/kqzsaroute.out";
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "KQZ_CAPI_PASSWORD=", 18) != 0)
            env.emplace_back(*e);
    env.push_back("KQZ_CAPI_PASSWORD=" + password);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KQZ_ROUTE_PROGRAM, library = kLibrary;
    char *argv[] = {program.data(), library.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    int status = -1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    *out = ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole walk: the work baskets and the workflow, then in library
// definitions the attributes A1 and A2, the index class C2 with every page
// filled in, its view V2 and its index I2, seen as the class's children in
// the tree view; what the library and the definition items then hold; and a
// C program that stores a document of C2, finds it through V2 and routes
// it through WF1.
TEST_P(Walk, AdminDefinitions)
{
    HWND cnr = 0;
    ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
    // The second language comes first, in the languages dialog, so that the
    // attribute notebook offers it for A1's second name.
    const HWND server = sa::steps::OpenMainFolder(frame_, "Library Server", kWaitMs);
    ASSERT_NE(server, 0u) << Seen();
    ASSERT_EQ(sa::steps::AddLanguageInDialog(server, "Deutsch", "DEU", kWaitMs), "") << Seen();
    const HWND baskets = sa::steps::OpenMainFolder(frame_, "Work Baskets", kWaitMs);
    ASSERT_NE(baskets, 0u) << Seen();
    for (const char *name : {"WB1", "WB2"})
        ASSERT_EQ(sa::steps::AddWorkBasketInDialog(baskets, name, kWaitMs), "") << Seen();
    const HWND flows = sa::steps::OpenMainFolder(frame_, "Workflows", kWaitMs);
    ASSERT_NE(flows, 0u) << Seen();
    ASSERT_EQ(sa::steps::AddWorkflowInDialog(flows, "WF1", {"WB1", "WB2"}, kWaitMs), "") << Seen();
    const sa::steps::KindOfDocument kind = sa::steps::TheKindOfDocument(sample::kAccessList, "DEUTSCH");
    ASSERT_EQ(sa::steps::DefineKindOfDocument(frame_, kind, kWaitMs), "") << Seen();
    // The library server's definitions: a control-parameter set, an object
    // server and a collection of the first one.
    ASSERT_EQ(sa::steps::AddControlSetInNotebook(server, "CFG2", kWaitMs), "") << Seen();
    ASSERT_EQ(sa::steps::AddObjectServerInDialog(server, "OS2", kWaitMs), "") << Seen();
    ASSERT_EQ(sa::steps::AddCollectionInDialog(server, kObjEndpoint, "COL3", kWaitMs), "") << Seen();
    for (const ULONG message : boxes_.MessageNumbers())
        ADD_FAILURE() << "box " << message << "\n" << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());

    SecondSession second(kLibrary, kAdmin, system_.adminPassword());
    SIMSESSION *s = second.get();
    ASSERT_NE(s, nullptr);
    const USHORT c2 = sa::steps::ClassIdOf(s, "C2"), a1 = sa::steps::AttrIdOf(s, "A1"),
                 a2 = sa::steps::AttrIdOf(s, "A2");
    ASSERT_TRUE(c2 && a1 && a2) << c2 << " " << a1 << " " << a2;
    const USHORT v2 = sa::steps::ViewIdOf(s, c2, "V2");
    ASSERT_NE(v2, 0);
    EXPECT_TRUE(sa::steps::ControlSetListed(s, "CFG2"));
    std::vector<std::string> colls;
    EXPECT_TRUE(sa::steps::ServerCollections(s, "OS2", &colls));
    EXPECT_EQ(colls, std::vector<std::string>{kqz::kDefaultCollection}) << "a new object server gets the default one";
    EXPECT_TRUE(sa::steps::ServerCollections(s, kObjEndpoint, &colls));
    EXPECT_NE(std::find(colls.begin(), colls.end(), "COL3"), colls.end()) << ::testing::PrintToString(colls);
    const auto langs = sa::steps::Languages(s);
    EXPECT_NE(std::find(langs.begin(), langs.end(), std::pair<std::string, std::string>{"DEU", "DEUTSCH"}), langs.end())
        << ::testing::PrintToString(langs);
    // A1: a variable string of 1 to 40, named in both languages; A2 a long integer.
    for (const auto &[attr, type, lMin, lMax] :
         {std::tuple{a1, USHORT{FM_ATTR_VARCHAR}, 1L, 40L}, std::tuple{a2, USHORT{FM_ATTR_INTEGER}, 0L, 0L}}) {
        RCSTRUCT rc{}, freed{};
        ASSERT_EQ(ZarUdiGetAttrInfo(s, attr, nullptr, &rc), 0);
        const auto *info = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->usAttrType, type) << attr;
        if (lMax) {
            EXPECT_EQ(info->lMin, lMin);
            EXPECT_EQ(info->lMax, lMax);
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    }
    {
        RCSTRUCT rc{}, freed{};
        ASSERT_EQ(Qx3ListAttrNames(s, a1, nullptr, &rc), 0);
        std::vector<std::pair<std::string, std::string>> names;
        const auto *l = reinterpret_cast<const NAMELANGUAGESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; l && i < rc.ulParam2; ++i)
            names.emplace_back(FixedText(l[i].achLanguageCode, 3), FixedText(l[i].szName, sizeof l[i].szName));
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"DEU", "A1DE"}, {"ENU", "A1"}}));
    }
    // The class's attributes in order, A1 required, its access list and
    // storage; the view's attributes, A1 read-only.
    struct Stored {
        std::vector<std::tuple<USHORT, ULONG, ULONG>> attrs; // id, required, access
        std::string acl, collection, site;
    };
    const auto stored = [&](ULONG type, USHORT id) {
        Stored out;
        RCSTRUCT rc{}, freed{};
        if (ZarUdiGetClassInfo(s, type, id, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        for (USHORT i = 0; i < info->usNbrAttrIds; ++i)
            out.attrs.emplace_back(info->pClassAttrStruct[i].usAttrId, info->pClassAttrStruct[i].fAttrRequiredField,
                                   info->pClassAttrStruct[i].fAttrAccess);
        out.acl = FixedText(info->szACLName, sizeof info->szACLName);
        out.collection = FixedText(info->szCollectionName, sizeof info->szCollectionName);
        out.site = FixedText(info->szStoreSite, sizeof info->szStoreSite);
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
        return out;
    };
    const Stored cls = stored(FM_CLASSTYPE_CLASS, c2);
    using Attrs = std::vector<std::tuple<USHORT, ULONG, ULONG>>;
    ASSERT_EQ(cls.attrs.size(), 2u);
    EXPECT_EQ(std::get<0>(cls.attrs[0]), a1);
    EXPECT_NE(std::get<1>(cls.attrs[0]), 0u) << "A1 is required";
    EXPECT_EQ(std::get<0>(cls.attrs[1]), a2);
    EXPECT_EQ(std::get<1>(cls.attrs[1]), 0u);
    EXPECT_EQ(cls.acl, sample::kAccessList);
    EXPECT_FALSE(cls.site.empty() || cls.collection.empty()) << "stored on the first object server's collection";
    const Attrs viewAttrs = stored(FM_CLASSTYPE_VIEW, v2).attrs;
    ASSERT_EQ(viewAttrs.size(), 2u);
    EXPECT_EQ(std::get<0>(viewAttrs[0]), a1);
    EXPECT_EQ(std::get<2>(viewAttrs[0]), 2u) << "A1 read-only in V2";
    EXPECT_EQ(std::get<0>(viewAttrs[1]), a2);
    EXPECT_EQ(std::get<2>(viewAttrs[1]), 6u);
    const std::vector<std::string> indexes = sa::steps::IndexNamesOf(s, c2);
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "I2"), indexes.end()) << ::testing::PrintToString(indexes);

    // The class's definition item: the workflow it starts and the four
    // pairs of page 3 that are its own; its base view's item the
    // other two pairs; V2's item its six texts.
    std::string wf1;
    for (const auto &[id, name] : sa::steps::Listed(s, true))
        if (name == "WF1")
            wf1 = id;
    ASSERT_FALSE(wf1.empty());
    const auto classItems = sa::steps::DefItemTexts(s, sa::kIndexDefClass, sa::kIndexDefValues, c2);
    ASSERT_EQ(classItems.size(), 1u);
    const std::vector<std::string> &texts = classItems[0];
    ASSERT_EQ(texts.size(), sa::kIndexDefTexts);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6), std::vector<std::string>(6))
        << "no further object servers";
    EXPECT_EQ(texts[7], "1") << "started automatically";
    EXPECT_EQ(texts[8], wf1);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 12, texts.end()),
              (std::vector<std::string>{"Claim title", "CT", "Claim reference", "CR", "Claim party", "CP",
                                        "Claim office", "CO"}));
    const auto baseItems = sa::steps::DefItemTexts(s, sa::kViewDefClass, sa::kViewDefValues, c2);
    ASSERT_EQ(baseItems.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(baseItems[0].begin() + 2, baseItems[0].end()),
              (std::vector<std::string>{"Claim heading", "CH", "Claim summary", "CS"}));
    const auto viewItems = sa::steps::DefItemTexts(s, sa::kViewDefClass, sa::kViewDefValues, v2);
    ASSERT_EQ(viewItems.size(), 1u);
    EXPECT_EQ(viewItems[0],
              (std::vector<std::string>{std::to_string(a2), "V2 text", "V2 heading", "VH", "V2 second", "VS"}));

    // The C program stores, finds and routes a document of the new kind.
    std::string printed;
    ASSERT_EQ(RunRouteProgram(system_.root(), system_.adminPassword(), &printed), 0) << printed << system_.Logs();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(printed, m, std::regex("api: item (\\S+) of class C2 routed from WB1 to WB2\n")))
        << printed;
    char doc[FM_ITEMID_SIZE] = {};
    std::snprintf(doc, sizeof doc, "%s", m[1].str().c_str());
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3GetNextWorkBasketInWorkFlow(s, doc, nullptr, &rc), 0) << "the document is in a workflow";
    EXPECT_EQ(rc.usParam, 0) << "at its last work basket";
    if (rc.ulParam1) {
        RCSTRUCT freed{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    }
}

TEST_P(Walk, AdminDefinitionsTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    const std::vector<std::string> lines = Lines(classCnr_);
    EXPECT_EQ(lines.front(), "New Index Class");
    for (const std::string &l : lines)
        EXPECT_FALSE(l.starts_with("KQZ$") || l.starts_with("*KQZ$")) << l;
    for (const char *cls : {sample::kInvoiceClass, sample::kLetterClass, sample::kCaseClass})
        EXPECT_GE(LineOf(classCnr_, cls), 0) << cls;

    // The tree shows a class's views but its base view.
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, sample::kLettersByDateView) >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_LT(LineOf(classCnr_, sample::kLetterClass), LineOf(classCnr_, sample::kLettersByDateView));
    const std::vector<std::string> tree = Lines(classCnr_);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), sample::kLetterClass), 1);
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsIndex)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    const USHORT letters = ClassId(sample::kLetterClass);
    ASSERT_NE(letters, 0);
    HWND dlg = OpenIndexDialog(sample::kLetterClass);
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(Enabled(dlg, kIndexOk));
    const HWND avail = Control(dlg, kIndexAvail), chosen = Control(dlg, kIndexChosen);
    const std::string first = Lines(avail).front();

    // A name of blanks keeps OK disabled however many attributes are chosen.
    ASSERT_EQ(TypeInField(dlg, kIndexName, "   "), NO_ERROR);
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    EXPECT_EQ(Lines(chosen), std::vector<std::string>{first});
    EXPECT_FALSE(Enabled(dlg, kIndexOk)) << "a name of blanks";

    // Removing the only attribute disables Remove, the order and OK.
    ASSERT_EQ(Pick(dlg, kIndexChosen, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexRemove), NO_ERROR);
    EXPECT_TRUE(Lines(chosen).empty());
    for (const ULONG id : {kIndexRemove, kIndexAscending, kIndexDescending, kIndexOk})
        EXPECT_FALSE(Enabled(dlg, id)) << id;

    // A name typed in lower case comes back as the library keeps it.
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kIndexName, "ixwalk2"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kIndexOk); }, kWaitMs));
    ASSERT_EQ(Press(dlg, kIndexOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs)) << Seen();
    const std::vector<std::string> indexes = IndexNames(letters);
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "IXWALK2"), indexes.end()) << ::testing::PrintToString(indexes);
    EXPECT_TRUE(WaitFor([&] { return LineOf(classCnr_, "IXWALK2") >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));

    // An add the library refuses (the name is taken) is shown, and the
    // dialog stays with the person's input.
    dlg = OpenIndexDialog(sample::kLetterClass);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kIndexName, "IXWALK2"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kIndexOk); }, kWaitMs));
    ASSERT_EQ(Press(dlg, kIndexOk), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const WDRVBOX &b : boxes_.Seen())
                if (b.fOpen && !b.fDialog)
                    return (refused = b).hwnd != 0;
            return false;
        },
        kWaitMs))
        << Seen();
    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, DID_OK), NO_ERROR);
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays";
    EXPECT_EQ(Query(Control(dlg, kIndexName)).szText, std::string("IXWALK2"));
    EXPECT_EQ(Lines(Control(dlg, kIndexChosen)), std::vector<std::string>{first});
    ASSERT_EQ(Press(dlg, kIndexCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs));

    // The index is shown as it is and cannot be changed.
    ASSERT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, "IXWALK2"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    dlg = Visible(kIndexDlg);
    ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, kIndexChosen)) == std::vector<std::string>{first}; }, kWaitMs))
        << Seen();
    EXPECT_FALSE(Enabled(dlg, kIndexOk));
    ASSERT_EQ(Press(dlg, kIndexCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsDeleteClass)
{
    // The highest class, made as the program makes one.
    const USHORT made = MakeClass("ZZWALKLAST", "Sender");
    ASSERT_NE(made, 0);
    ASSERT_NO_FATAL_FAILURE(WaitForModule(made));
    ASSERT_EQ(DefItems(sa::kIndexDefClass, made), 1);
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_GE(LineOf(classCnr_, "ZZWALKLAST"), 0) << ::testing::PrintToString(Lines(classCnr_));
    ASSERT_EQ(sa::steps::ClickLineOf(classCnr_, "ZZWALKLAST"), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdDelete), NO_ERROR);
    HWND confirm = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kConfirmDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &confirm), NO_ERROR)
        << Seen();
    ASSERT_EQ(Press(confirm, kConfirmOk), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZWALKLAST") < 0 && Query(classCnr_).fEnabled; }, kWaitMs))
        << Seen();
    EXPECT_EQ(ClassId("ZZWALKLAST"), 0);
    EXPECT_EQ(DefItems(sa::kIndexDefClass, made), 0) << "the class's definition item goes with it";
    EXPECT_EQ(DefItems(sa::kViewDefClass, made), 0) << "its base view's item goes with it";

    // The next class takes the number and finds no item of the one before.
    const USHORT next = MakeClass("ZZWALKNEXT", "Sender");
    EXPECT_EQ(next, made);
    EXPECT_EQ(DefItems(sa::kIndexDefClass, next), 1);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdRefresh), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZWALKNEXT") >= 0 && Query(classCnr_).fEnabled; }, kWaitMs));
    const HWND book = OpenNotebook("ZZWALKNEXT");
    ASSERT_NE(book, 0u);
    EXPECT_EQ(Query(Control(book, kClassName)).szText, std::string("ZZWALKNEXT")) << Seen();
    for (const ULONG message : boxes_.MessageNumbers())
        EXPECT_NE(message, kNoDataBox) << "the class opens";
    ASSERT_EQ(Press(book, kBookCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsRefresh)
{
    // Two classes: one with two views and an index, one with a view alone.
    const USHORT both = MakeClass("ZZBOTH", "Sender"), alone = MakeClass("ZZALONE", "Sender");
    ASSERT_TRUE(both && alone);
    const USHORT gone = MakeView(both, "ZZBOTH gone", "Sender"), kept = MakeView(both, "ZZBOTH kept", "Sender");
    const USHORT only = MakeView(alone, "ZZALONE only", "Sender");
    ASSERT_TRUE(gone && kept && only);
    ASSERT_EQ(AddIndex(both, "IXBOTH", "Sender"), 0u);
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    for (const char *child : {"ZZBOTH gone", "ZZBOTH kept", "IXBOTH", "ZZALONE only"})
        EXPECT_GE(LineOf(classCnr_, child), 0) << child << ::testing::PrintToString(Lines(classCnr_));

    // Deleted elsewhere, exactly those views leave on a refresh.
    ASSERT_EQ(DeleteView(gone), 0u);
    ASSERT_EQ(DeleteView(only), 0u);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdRefresh), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZBOTH gone") < 0 && Query(classCnr_).fEnabled; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_LT(LineOf(classCnr_, "ZZALONE only"), 0);
    EXPECT_GE(LineOf(classCnr_, "ZZBOTH kept"), 0);
    EXPECT_GE(LineOf(classCnr_, "IXBOTH"), 0) << "index children stay";

    // A class whose last child went shows the icon of a class alone again.
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdDetailsView), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return IconOfLine("ZZALONE") == "#icon 5175"; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_EQ(IconOfLine("ZZBOTH"), "#icon 5176");
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsClassListedTwice)
{
    // A second class the window would take for its definition class.
    ASSERT_NE(MakeClass("*KQZ$INDX", "Sender"), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectIndexClassesRefused(kDefClassTwiceBox));
}

// A library without the view-definition class, as one made bare: the
// index-classes window shows why and closes.
TEST_P(Walk, AdminDefinitionsBareLibrary)
{
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        const USHORT views = sa::steps::ClassIdOf(s.get(), sa::kViewDefClass);
        ASSERT_NE(views, 0);
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", "KQZ$GONE");
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3ModifyClass(s.get(), &ci, FM_CLASSTYPE_CLASS, views, 0, FM_ACL_KEEP, nullptr, &rc), 0)
            << rc.ulExtRC;
    }
    {
        // A session lists the classes as they were when it logged on.
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_EQ(sa::steps::ClassIdOf(s.get(), sa::kViewDefClass), 0);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectIndexClassesRefused(kNoDefClassBox));
}

// A class whose module the library is building opens read-only: the box
// says so and the notebook has no OK.
TEST_P(Walk, AdminDefinitionsReadOnly)
{
    const USHORT cls = MakeClass("ZZUNBUILT", "Sender");
    ASSERT_NE(cls, 0);
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTCLASSDEFS SET DLLSTATUS = " + std::to_string(kModuleBuilding) +
                                 " WHERE CLASSID = " + std::to_string(cls)),
              kqz::sql::kOk);
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT status{};
        ASSERT_EQ(Qx3GetIndexClassStatus(s.get(), cls, nullptr, &status), 0);
        ASSERT_NE(status.usParam, 0) << "the library reports the module in the making";
    }
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZUNBUILT") >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    ASSERT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, "ZZUNBUILT"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kReadOnlyBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_OK), NO_ERROR);
    const HWND book = Visible(kBookDlg);
    ASSERT_NE(book, 0u);
    ASSERT_TRUE(WaitFor([&] { return Query(Control(book, kClassName)).szText == std::string("ZZUNBUILT"); }, kWaitMs))
        << Seen();
    HWND ok = 0;
    EXPECT_NE(WinDrvControl(book, kBookOk, &ok), NO_ERROR) << "a read-only notebook has no OK";
    // Its other pages may still be reading, and Cancel waits for them.
    ASSERT_TRUE(sa::steps::PressUntilClosed(book, kBookCancel, kWaitMs)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsNotebook)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    const HWND book = OpenNotebook("New Index Class");
    ASSERT_NE(book, 0u);
    EXPECT_FALSE(OkEnabled(book));
    ASSERT_EQ(TypeInField(book, kClassName, "C2"), NO_ERROR);
    ASSERT_EQ(Pick(book, kAvail, "Sender"), NO_ERROR);
    ASSERT_EQ(Press(book, kAdd), NO_ERROR);
    ASSERT_EQ(Lines(Control(book, kInClass)), std::vector<std::string>{"Sender"});
    EXPECT_FALSE(OkEnabled(book)) << "no storage yet";

    // Storage: the first server with a collection; a second one without a
    // collection is not ready until its empty entry is chosen again.
    ASSERT_TRUE(TurnToPageOf(book, kSite));
    const std::vector<std::string> servers = Lines(Control(book, kSite));
    ASSERT_GE(servers.size(), 2u) << "the empty entry and a server";
    ASSERT_EQ(Choose(book, kSite, servers[1]), NO_ERROR);
    const std::vector<std::string> colls = Lines(Control(book, kSiteColl));
    ASSERT_GE(colls.size(), 2u);
    ASSERT_EQ(Choose(book, kSiteColl, colls[1]), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return OkEnabled(book); }, kWaitMs)) << "every page ready";
    ASSERT_EQ(Choose(book, kServer2, servers[1]), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "a second server without a collection";
    ASSERT_EQ(Choose(book, kServer2, ""), NO_ERROR);
    EXPECT_TRUE(OkEnabled(book)) << "the empty server entry";

    // The pairs of texts: one half filled is not ready, both or neither are.
    ASSERT_TRUE(TurnToPageOf(book, kText13));
    struct PairCase {
        const char *text, *shortText;
        bool ready;
    };
    for (const PairCase c : {PairCase{"Title", "", false}, PairCase{"Title", "T", true}, PairCase{"", "T", false},
                             PairCase{"", "", true}}) {
        ASSERT_EQ(TypeInField(book, kText13, c.text), NO_ERROR);
        ASSERT_EQ(TypeInField(book, kText14, c.shortText), NO_ERROR);
        EXPECT_EQ(OkEnabled(book), c.ready) << "'" << c.text << "' '" << c.shortText << "'";
    }

    // A workflow to start needs a workflow.
    ASSERT_TRUE(TurnToPageOf(book, kFlowCheck));
    ASSERT_EQ(Press(book, kFlowCheck), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "a workflow start without a workflow";
    ASSERT_EQ(Press(book, kFlowCheck), NO_ERROR);
    EXPECT_TRUE(OkEnabled(book));

    // The attribute chosen on page 2 cannot leave the class.
    ASSERT_TRUE(TurnToPageOf(book, kViewAttr));
    ASSERT_EQ(Choose(book, kViewAttr, "Sender"), NO_ERROR);
    ASSERT_TRUE(TurnToPageOf(book, kInClass));
    ASSERT_EQ(Pick(book, kInClass, "Sender"), NO_ERROR);
    ASSERT_EQ(Press(book, kRemove), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kAttrInUseBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_CANCEL), NO_ERROR);
    EXPECT_EQ(Lines(Control(book, kInClass)), std::vector<std::string>{"Sender"}) << "both lists unchanged";
    EXPECT_LT(LineOf(Control(book, kAvail), "Sender"), 0);

    ASSERT_TRUE(WaitFor([&] { return OkEnabled(book); }, kWaitMs));
    ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    const USHORT c2 = ClassId("C2");
    ASSERT_NE(c2, 0) << Seen();
    EXPECT_EQ(DefItems(sa::kIndexDefClass, c2), 1);
    EXPECT_EQ(DefItems(sa::kViewDefClass, c2), 1);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "C2") >= 0; }, kWaitMs));

    // The new class opens with its definition read back.
    const HWND again = OpenNotebook("C2");
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Query(Control(again, kClassName)).szText, std::string("C2"));
    ASSERT_TRUE(TurnToPageOf(again, kViewAttr));
    EXPECT_EQ(Query(Control(again, kViewAttr)).szText, std::string("Sender"));
    for (const ULONG message : boxes_.MessageNumbers())
        EXPECT_NE(message, kNoDataBox);

    // A pair of texts changed is written into the class's definition item
    // and read back from it when the class opens next.
    ASSERT_TRUE(TurnToPageOf(again, kText13));
    ASSERT_EQ(TypeInField(again, kText13, "Claim title"), NO_ERROR);
    ASSERT_EQ(TypeInField(again, kText14, "CT"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return OkEnabled(again); }, kWaitMs)) << Seen();
    ASSERT_EQ(Press(again, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(again, kWaitMs)) << Seen();
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "C2") >= 0 && Query(classCnr_).fEnabled; }, kWaitMs));
    const HWND third = OpenNotebook("C2");
    ASSERT_NE(third, 0u);
    ASSERT_TRUE(TurnToPageOf(third, kText13));
    EXPECT_EQ(Query(Control(third, kText13)).szText, std::string("Claim title"));
    EXPECT_EQ(Query(Control(third, kText14)).szText, std::string("CT"));
    EXPECT_EQ(DefItems(sa::kIndexDefClass, c2), 1) << "the item is rewritten, not added";
    ASSERT_EQ(Press(third, kBookCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(third, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A table of the library's database locked by a connection of its own:
// the requests that read it wait, every other goes on.
class HeldTable {
public:
    explicit HeldTable(const std::string &table)
        : holder_([this, table] {
              int32_t rc = kqz::sql::StartUsing(kLibrary);
              if (rc == kqz::sql::kOk)
                  rc = kqz::sql::ExecuteImmediate("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
              std::unique_lock<std::mutex> l(m_);
              rc_ = rc;
              taken_ = true;
              cv_.notify_all();
              cv_.wait(l, [&] { return released_; });
              l.unlock();
              (void)kqz::sql::Rollback();
              (void)kqz::sql::StopUsing();
          })
    {
    }
    ~HeldTable() { Release(); }
    HeldTable(const HeldTable &) = delete;
    HeldTable &operator=(const HeldTable &) = delete;
    // The lock's code once it was asked for.
    int32_t Taken()
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return taken_; });
        return rc_;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> l(m_);
            released_ = true;
        }
        cv_.notify_all();
        if (holder_.joinable())
            holder_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool taken_ = false, released_ = false;
    int32_t rc_ = 0;
    std::thread holder_;
};

// The sample loaded into a fresh library of the kit on PostgreSQL, where a
// table can be locked by itself.
class PgWalk : public Walk {
protected:
    PgWalk()
    {
        onSample_ = false;
        options_.indexClass = false;
        options_.objectSql = sample::ArchiveCollectionSql();
    }
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "a table is locked alone on PostgreSQL";
        Walk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        sample::Options o =
            sample::LoadOptions(kLibrary, system_.adminPassword(), RandomText(8), RandomText(8), system_.root());
        std::string why;
        ASSERT_TRUE(sample::Load(o, &why)) << why;
    }
};

// Cancel and Escape do nothing while a new class's notebook still waits for
// its lists: the access lists are held back by a lock on their table, and
// the notebook stays after they came; then Cancel closes it.
TEST_P(PgWalk, AdminDefinitionsCancelWaitsForLists)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    HeldTable held("QDTACCESSCODES");
    ASSERT_EQ(held.Taken(), kqz::sql::kOk);
    ASSERT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, "New Index Class"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
              NO_ERROR);
    const HWND book = Visible(kBookDlg);
    ASSERT_NE(book, 0u);
    // The library server gives up on the lock after its time-out: the
    // person presses Cancel, and Escape, well before.
    ASSERT_TRUE(sa::steps::WaitEnabled(book, kWaitMs));
    ASSERT_EQ(Press(book, kBookCancel), NO_ERROR);
    ASSERT_EQ(WinDrvType(book, "{Esc}"), NO_ERROR);
    EXPECT_FALSE(sa::steps::Closed(book, 300)) << "Cancel while a reply is outstanding";
    ASSERT_TRUE(Lines(Control(book, kAcls)).empty()) << "the access lists were held";
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return !Lines(Control(book, kAcls)).empty(); }, kWaitMs)) << Seen();
    EXPECT_TRUE(Query(book).fVisible) << "the notebook stays once the last reply came";
    ASSERT_TRUE(WaitFor([&] { return Query(Control(book, kClassName)).fEnabled != 0; }, kWaitMs));
    ASSERT_EQ(Press(book, kBookCancel), NO_ERROR);
    EXPECT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    for (const ULONG message : boxes_.MessageNumbers())
        ADD_FAILURE() << "box " << message << "\n" << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, PgWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
