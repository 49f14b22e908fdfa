/*
 * The walks through the library-server window: its fixed records, the
 * object-server definitions (on a library server of this system, whose
 * object servers take a name alone, and on one of the platform that also
 * takes a transaction name and a connection), the collections of every
 * object server and the control-parameter sets. What each OK sent is read
 * back by a second session.
 */
#include "sasteps.h"
#include "sawalk.h"

#include "kqzsactlparm.h"
#include "kqzsastore.h"

#include "kqzapi.h"
#include "kqzcnftk.h"
#include "kqzli.h"

#include "kqz/defcoll.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace steps = kqz::sa::steps;

constexpr ULONG kOsDlg = 6900, kOsList = 6901, kOsName = 6902, kOsSysId = 6907, kOsTxn = 6909, kOsKindA = 6912,
                kOsKindS = 6913, kOsPort = 6915, kOsHost = 6917, kOk = 155, kCancel = 156, kDelete = 159;
constexpr ULONG kCollDlg = 7000, kCollLines = 7001, kCollServers = 7002, kCollName = 7003;
constexpr ULONG kMsgExists = 8488, kMsgConfirmServer = 4603, kMsgConfirmColl = 4607, kMsgLibraryRefused = 6056;
constexpr const char *kOtherPlatformType = "KQZLSKAL";
// The control-parameters notebook and the controls of its four pages.
constexpr ULONG kCtlBookDlg = 8299, kCtlBook = 151;
constexpr LONG kCtlBookWidth = 656, kCtlBookHeight = 452;
constexpr int kCtlPages = 4;
constexpr ULONG kCfgId = 8301, kCfgFailed = 8302, kCfgPwDays = 8303, kCfgProcesses = 8307, kCfgOsTimeout = 8308,
                kCfgClientTimeout = 8309, kCfgCodepage = 8351, kCfgLanguage = 8352, kCfgFlagFirst = 8353,
                kCfgCheckoutMin = 8401, kCfgCheckoutMax = 8402, kCfgColumns = 8407, kCfgRows = 8406,
                kCfgDynQuery = 8409, kCfgQueryThreshold = 8411, kCfgAclChoice2 = 8454, kCfgAclNamed = 8456,
                kCfgAclList = 8457, kCfgSmsFirstOn = 8460, kCfgUndo = 158;
constexpr ULONG kCmdDelete = 119, kConfirmDlg = 180, kConfirmOk = 155;
constexpr ULONG kMsgBadValue = 8523, kMsgDefaultId = 8129, kMsgSetGone = 8128;

// One object server as the second session lists it.
struct StoredServer {
    OBJSERVINFOSTRUCT def{};
    std::vector<std::string> collections;
};

class Walk : public AdminWalk {
protected:
    template <class F>
    bool WaitFor(F &&done)
    {
        return steps::WaitFor(done, kWaitMs);
    }
    static bool Enabled(HWND dlg, ULONG id) { return steps::Enabled(dlg, id); }
    static std::string Shown(HWND dlg, ULONG id) { return Query(Control(dlg, id)).szText; }

    // The name server lists the library server as one of the other platform.
    void ListServerAs(const char *type)
    {
        LSTSESSION *ns = nullptr;
        ASSERT_EQ(CnfLogon(kNameServer, "SAWALK", 0, &ns), NO_ERROR);
        char t[sizeof(ISOSERVERENTRY::szType)] = {};
        std::snprintf(t, sizeof t, "%s", type);
        EXPECT_EQ(CnfWriteData(ns, kNameList, kNameGroup, kLibrary, t, sizeof t, 0, nullptr), NO_ERROR);
        CnfLogoff(ns);
    }
    // The program started, the administrator logged on, and the library
    // server's window opened from the main window.
    HWND StartAndOpenLibraryServer()
    {
        const HWND opened = StartAndOpenFolder("Library Server");
        if (!opened)
            return 0;
        // The fixed records and the sets the task thread lists, and the
        // window taking input again once the listing is in.
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(opened, kFolderCnr, &records), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Lines(records).size() > 4; })) << ::testing::PrintToString(Lines(records));
        EXPECT_TRUE(steps::WaitEnabled(opened, kWaitMs));
        return opened;
    }
    std::vector<std::string> Records(HWND folder)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
        return LinesOnceFilled(records, kWaitMs);
    }
    // The dialog a fixed record opens, once its listing came.
    HWND Open(HWND folder, const std::string &record, ULONG dialog)
    {
        const HWND dlg =
            steps::OpenServerRecord(folder, record, dialog, dialog == kOsDlg ? kOsList : kCollServers, kWaitMs);
        EXPECT_NE(dlg, 0u) << record << "\n" << Seen();
        return dlg;
    }
    void AnswerBox(ULONG message, ULONG answer)
    {
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWaitMs, &box)) << message << "\n" << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, answer), NO_ERROR);
        // The dialog under it takes the next press only once the box has gone.
        ASSERT_TRUE(WaitFor([&] { return !Query(box.hwnd).fVisible; })) << Seen();
    }

    // The second session's object servers with their collections.
    std::vector<StoredServer> Servers()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        std::vector<StoredServer> out;
        RCSTRUCT rc{}, freed{};
        if (!s.get() || Qx3ListObjServ(s.get(), nullptr, &rc) != 0)
            return out;
        const auto *o = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; o && i < rc.ulParam2; ++i) {
            StoredServer &e = out.emplace_back();
            e.def = o[i];
            RCSTRUCT crc{};
            if (Qx3ListObjServColl(s.get(), e.def.szObjServName, nullptr, &crc) == 0) {
                const auto *c = reinterpret_cast<const COLLINFOSTRUCT *>(crc.ulParam1);
                for (ULONG j = 0; c && j < crc.ulParam2; ++j)
                    e.collections.push_back(FixedText(c[j].szSMSCollName, sizeof c[j].szSMSCollName));
                ZarUdiFree(s.get(), reinterpret_cast<void *>(crc.ulParam1), &freed);
            }
        }
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return out;
    }
    static const StoredServer *Find(const std::vector<StoredServer> &servers, const std::string &name)
    {
        for (const StoredServer &s : servers)
            if (FixedText(s.def.szObjServName, sizeof s.def.szObjServName) == name)
                return &s;
        return nullptr;
    }
    static bool Holds(const StoredServer *s, const std::string &coll)
    {
        return s && std::find(s->collections.begin(), s->collections.end(), coll) != s->collections.end();
    }
    void RemoveCollection(const std::string &server, const std::string &coll)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        char c[FM_COLLNAME_SIZE] = {}, srv[FM_OSNAME_SIZE] = {}, none[1] = {};
        std::snprintf(c, sizeof c, "%s", coll.c_str());
        std::snprintf(srv, sizeof srv, "%s", server.c_str());
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DefineObjServColl(s.get(), FM_DEFINE_DELETE, srv, c, none, nullptr, &rc), 0) << rc.ulExtRC;
    }
    // A server the second session adds with the collections named.
    void AddServer(const std::string &name, const std::vector<std::string> &colls)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        OBJSERVINFOSTRUCT def{};
        std::snprintf(def.szObjServName, sizeof def.szObjServName, "%s", name.c_str());
        for (char *f : {def.szSysID, def.szTxnName, def.szHlqName, def.szInetAddr})
            f[0] = ' ';
        def.chConnType = ' ';
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DefineObjServ(s.get(), &def, nullptr, FM_DEFINE_ADD, nullptr, &rc), 0) << rc.ulExtRC;
        for (const std::string &c : colls) {
            char coll[FM_COLLNAME_SIZE] = {}, server[FM_OSNAME_SIZE] = {}, none[1] = {};
            std::snprintf(coll, sizeof coll, "%s", c.c_str());
            std::snprintf(server, sizeof server, "%s", name.c_str());
            RCSTRUCT crc{};
            ASSERT_EQ(Qx3DefineObjServColl(s.get(), FM_DEFINE_ADD, server, coll, none, nullptr, &crc), 0) << c;
        }
    }
};

// The window's fixed records; on a library server of this system the
// connection fields stay off and a name alone makes OK usable; a listed
// name typed without choosing it is refused; an add sends the definition
// and then the default collection; a chosen server is renamed by the name
// typed; a delete asks first.
TEST_P(Walk, AdminObjectServers)
{
    const HWND folder = StartAndOpenLibraryServer();
    ASSERT_NE(folder, 0u);
    const std::vector<std::string> records = Records(folder);
    for (const char *fixed : {"Control Parameters", "Object Servers", "National Languages", "Collections"})
        EXPECT_NE(std::find(records.begin(), records.end(), fixed), records.end())
            << fixed << " in " << ::testing::PrintToString(records);

    HWND dlg = Open(folder, "Object Servers", kOsDlg);
    ASSERT_NE(dlg, 0u);
    const std::vector<std::string> listed = Lines(Control(dlg, kOsList));
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << ::testing::PrintToString(listed);
    for (const ULONG id : {kOsTxn, kOsKindA, kOsKindS, kOsSysId, kOsPort, kOsHost})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_FALSE(Enabled(dlg, kOk));
    EXPECT_FALSE(Enabled(dlg, kDelete));
    // A listed name typed without choosing its line.
    ASSERT_EQ(TypeInField(dlg, kOsName, listed.front()), NO_ERROR);
    ASSERT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgExists, kBoxOk));
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays with the input";
    EXPECT_EQ(Find(Servers(), "OS2"), nullptr);
    // A new name: the definition and then the default collection.
    ASSERT_EQ(TypeInField(dlg, kOsName, "  OS2 "), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    {
        const std::vector<StoredServer> servers = Servers();
        const StoredServer *os2 = Find(servers, "OS2");
        ASSERT_NE(os2, nullptr) << Seen();
        EXPECT_TRUE(Holds(os2, kqz::kDefaultCollection)) << ::testing::PrintToString(os2->collections);
        EXPECT_EQ(os2->collections.size(), 1u);
        EXPECT_EQ(FixedText(os2->def.szSysID, sizeof os2->def.szSysID), "");
        EXPECT_EQ(FixedText(os2->def.szTxnName, sizeof os2->def.szTxnName), "");
        EXPECT_EQ(FixedText(os2->def.szInetAddr, sizeof os2->def.szInetAddr), "");
    }
    // Renamed: OS2 chosen, another name typed.
    dlg = Open(folder, "Object Servers", kOsDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(steps::Pick(dlg, kOsList, "OS2"), NO_ERROR);
    EXPECT_EQ(Shown(dlg, kOsName), "OS2");
    EXPECT_TRUE(Enabled(dlg, kDelete));
    ASSERT_EQ(TypeInField(dlg, kOsName, "OS3"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    {
        const std::vector<StoredServer> servers = Servers();
        EXPECT_EQ(Find(servers, "OS2"), nullptr);
        EXPECT_NE(Find(servers, "OS3"), nullptr) << Seen();
    }
    // Deleted: the question first; Cancel keeps it. The library refuses the
    // server while its collection names it: the code is shown and the
    // dialog stays; without the collection OK deletes it.
    dlg = Open(folder, "Object Servers", kOsDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(steps::Pick(dlg, kOsList, "OS3"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kDelete), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgConfirmServer, kBoxCancel));
    EXPECT_NE(Find(Servers(), "OS3"), nullptr);
    ASSERT_EQ(steps::Press(dlg, kDelete), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgConfirmServer, kBoxOk));
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgLibraryRefused, kBoxOk));
    EXPECT_TRUE(Query(dlg).fVisible);
    EXPECT_NE(Find(Servers(), "OS3"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RemoveCollection("OS3", kqz::kDefaultCollection));
    ASSERT_TRUE(steps::WaitEnabled(dlg, kWaitMs));
    ASSERT_EQ(steps::Press(dlg, kDelete), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgConfirmServer, kBoxOk));
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    EXPECT_EQ(Find(Servers(), "OS3"), nullptr) << Seen();
    Close();
}

// On a library server of the other platform the connection fields are on:
// each kind needs its own fields, a port beyond 65535 or a missing host
// keeps OK off, and what is sent is what was typed.
TEST_P(Walk, AdminObjectServersWithConnections)
{
    ASSERT_NO_FATAL_FAILURE(ListServerAs(kOtherPlatformType));
    const HWND folder = StartAndOpenLibraryServer();
    ASSERT_NE(folder, 0u);
    const HWND dlg = Open(folder, "Object Servers", kOsDlg);
    ASSERT_NE(dlg, 0u);
    for (const ULONG id : {kOsTxn, kOsKindA, kOsKindS})
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    ASSERT_EQ(TypeInField(dlg, kOsName, "OS4"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOk)) << "no connection kind chosen";
    ASSERT_EQ(TypeInField(dlg, kOsTxn, "TX01"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kOsKindA), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kOsSysId));
    EXPECT_FALSE(Enabled(dlg, kOsHost));
    EXPECT_FALSE(Enabled(dlg, kOk)) << "kind A without a system id";
    ASSERT_EQ(TypeInField(dlg, kOsSysId, "SY01"), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(steps::Press(dlg, kOsKindS), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOsSysId));
    const struct {
        const char *port, *host;
        bool ok;
    } cases[] = {
        {"65536", "osys.example", false}, {"8080", "", false},
        {"", "osys.example", false},      {"65535", "osys.example", true},
        {"8080", "osys.example", true},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(TypeInField(dlg, kOsPort, c.port), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kOsHost, c.host), NO_ERROR);
        EXPECT_EQ(Enabled(dlg, kOk), c.ok) << c.port << " " << c.host;
    }
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    const std::vector<StoredServer> servers = Servers();
    const StoredServer *os4 = Find(servers, "OS4");
    ASSERT_NE(os4, nullptr) << Seen();
    EXPECT_EQ(FixedText(os4->def.szTxnName, sizeof os4->def.szTxnName), "TX01");
    EXPECT_EQ(os4->def.chConnType, kqz::sa::kConnSocket);
    EXPECT_EQ(os4->def.ulPort, 8080u);
    EXPECT_EQ(FixedText(os4->def.szInetAddr, sizeof os4->def.szInetAddr), "osys.example");
    EXPECT_EQ(FixedText(os4->def.szSysID, sizeof os4->def.szSysID), "");
    EXPECT_TRUE(Holds(os4, kqz::kDefaultCollection));
    Close();
}

// The collections of servers whose names differ in length stand in one
// column; an add needs a server and a name and closes on its reply; a
// chosen collection line leaves only the delete, which reads the names back
// from the line and asks first.
TEST_P(Walk, AdminCollections)
{
    ASSERT_NO_FATAL_FAILURE(AddServer("OSLONGNAME2", {"COLA"}));
    ASSERT_NO_FATAL_FAILURE(AddServer("O5", {"COLB"}));
    const HWND folder = StartAndOpenLibraryServer();
    ASSERT_NE(folder, 0u);
    HWND dlg = Open(folder, "Collections", kCollDlg);
    ASSERT_NE(dlg, 0u);
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitFor([&] { return (lines = Lines(Control(dlg, kCollLines))).size() >= 2; })) << Seen();
    const auto lineOf = [&](const std::string &coll) {
        for (const std::string &l : lines)
            if (l.find(coll) != std::string::npos)
                return l;
        return std::string();
    };
    const std::string a = lineOf("COLA"), b = lineOf("COLB");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.find("COLA"), b.find("COLB")) << "'" << a << "'\n'" << b << "'";
    EXPECT_EQ(b.rfind("O5 ", 0), 0u) << b;
    EXPECT_FALSE(Enabled(dlg, kOk));
    EXPECT_FALSE(Enabled(dlg, kDelete));
    // An add: a server chosen and a name typed.
    ASSERT_EQ(steps::Pick(dlg, kCollServers, "O5"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOk)) << "no name yet";
    ASSERT_EQ(TypeInField(dlg, kCollName, "COL3"), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(TypeInField(dlg, kCollName, ""), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOk));
    ASSERT_EQ(TypeInField(dlg, kCollName, "COL3"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    EXPECT_TRUE(Holds(Find(Servers(), "O5"), "COL3")) << Seen();
    // A chosen line: adding is over for this dialog, the delete reads the line.
    dlg = Open(folder, "Collections", kCollDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(WaitFor([&] { return (lines = Lines(Control(dlg, kCollLines))).size() >= 3; })) << Seen();
    const std::string cola = lineOf("COLA");
    ASSERT_EQ(steps::Pick(dlg, kCollLines, cola), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kDelete));
    ASSERT_EQ(steps::Pick(dlg, kCollServers, "O5"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kCollName, "COL4"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOk)) << "a collection line was chosen";
    ASSERT_EQ(steps::Pick(dlg, kCollLines, cola), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kDelete), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kMsgConfirmColl, kWaitMs, &box)) << Seen();
    EXPECT_EQ(std::string(box.szText).find(MessageText(kMsgConfirmColl, {"COLA", "OSLONGNAME2"})), 0u) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    const std::vector<StoredServer> servers = Servers();
    EXPECT_FALSE(Holds(Find(servers, "OSLONGNAME2"), "COLA")) << Seen();
    EXPECT_TRUE(Holds(Find(servers, "O5"), "COLB"));
    EXPECT_FALSE(Holds(Find(servers, "O5"), "COL4"));
    Close();
}

class CtlWalk : public Walk {
protected:
    // The sets the second session lists.
    std::vector<CONTROLPARAMS> Sets()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        std::vector<CONTROLPARAMS> out;
        RCSTRUCT rc{}, freed{};
        if (!s.get() || Qx3ListControlParams(s.get(), nullptr, &rc) != 0)
            return out;
        const auto *p = reinterpret_cast<const CONTROLPARAMS *>(rc.ulParam1);
        for (ULONG i = 0; p && i < rc.ulParam2; ++i)
            out.push_back(p[i]);
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return out;
    }
    static const CONTROLPARAMS *Set(const std::vector<CONTROLPARAMS> &sets, const std::string &id)
    {
        for (const CONTROLPARAMS &p : sets)
            if (FixedText(p.achConfigID, sizeof p.achConfigID) == id)
                return &p;
        return nullptr;
    }
    void AddSet(const std::string &id)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        CONTROLPARAMS p = kqz::sa::NewControlParams();
        std::snprintf(p.achConfigID, sizeof p.achConfigID, "%s", id.c_str());
        std::snprintf(p.achLanguageCode, sizeof p.achLanguageCode, "ENU");
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreateControlParams(s.get(), &p, nullptr, &rc), 0) << rc.ulRC << " " << rc.ulExtRC;
    }
    void DeleteSet(const std::string &id)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        char config[FM_CONFIGID_SIZE] = {};
        std::snprintf(config, sizeof config, "%s", id.c_str());
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DeleteControlParams(s.get(), config, nullptr, &rc), 0) << rc.ulRC;
    }
    // The notebook a record of the window opens, once its lists came.
    HWND OpenSet(HWND folder, const std::string &record)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
        const LONG line = steps::LineOf(records, record);
        if (line < 0) {
            ADD_FAILURE() << record << " is not shown in " << ::testing::PrintToString(Lines(records));
            return 0;
        }
        EXPECT_EQ(WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kCtlBookDlg);
        if (!book)
            return 0;
        EXPECT_TRUE(WaitFor([&] {
            return Query(book).fEnabled && !Lines(Control(book, kCfgLanguage)).empty() &&
                   !Lines(Control(book, kCfgAclList)).empty();
        })) << Seen();
        return book;
    }
    // The page of a control turned to as a person does: by its tab, or for
    // the second page, which shares the first one's tab, by that tab and
    // then the page button forward.
    bool TurnTo(HWND book, ULONG id)
    {
        const HWND control = Control(book, id);
        if (steps::TurnToPageOf(book, kCtlBook, control, kCtlBookWidth, kCtlBookHeight))
            return true;
        return steps::TurnToPageOf(book, kCtlBook, Control(book, kCfgId), kCtlBookWidth, kCtlBookHeight) &&
               steps::TurnWithPageButtons(book, kCtlBook, control, kCtlBookWidth, kCtlPages);
    }
    // A field's text replaced as a person types it, on its own page.
    void Type(HWND book, ULONG id, const std::string &text)
    {
        ASSERT_TRUE(TurnTo(book, id)) << id;
        ASSERT_EQ(TypeInField(book, id, text), NO_ERROR) << id;
    }
    void Click(HWND book, ULONG id)
    {
        ASSERT_TRUE(TurnTo(book, id)) << id;
        ASSERT_EQ(steps::Press(book, id), NO_ERROR) << id;
    }
};

// A new set through the four pages: the defaults it starts from, the ID
// that is the default's leading part refused with the person sent back to
// the ID, each field's range refused on OK with the notebook kept and the
// field's page shown, the named access-list choice wanting a list, and
// what the library then holds; a change of the set, and its delete.
TEST_P(CtlWalk, AdminControlParams)
{
    const HWND folder = StartAndOpenLibraryServer();
    ASSERT_NE(folder, 0u);
    ASSERT_NE(Set(Sets(), std::string(kqz::sa::kDefaultConfigId)), nullptr);
    HWND book = OpenSet(folder, "Control Parameters");
    ASSERT_NE(book, 0u);
    EXPECT_EQ(std::string(Query(book).szText), "Control Parameters - Settings");
    const struct {
        ULONG id;
        const char *shown;
    } defaults[] = {
        {kCfgId, ""},          {kCfgFailed, "3"},          {kCfgPwDays, "365"},
        {kCfgProcesses, "5"},  {kCfgClientTimeout, "720"}, {kCfgOsTimeout, "480"},
        {kCfgCodepage, "850"}, {kCfgCheckoutMax, "500"},   {kCfgColumns, "50"},
        {kCfgRows, "5000"},
    };
    for (const auto &d : defaults)
        EXPECT_EQ(Shown(book, d.id), d.shown) << d.id;
    EXPECT_FALSE(Query(Control(book, kCfgFlagFirst)).fChecked);
    EXPECT_TRUE(Query(Control(book, kCfgAclChoice2)).fChecked);
    EXPECT_FALSE(Shown(book, kCfgLanguage).empty()) << "ENU chosen";
    EXPECT_FALSE(Enabled(book, kOk)) << "no ID yet";

    // The default's leading part: refused before anything is sent.
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgId, "okv"));
    ASSERT_TRUE(Enabled(book, kOk));
    ASSERT_EQ(steps::Press(book, kOk), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgDefaultId, kBoxOk));
    EXPECT_TRUE(Query(Control(book, kCfgId)).fVisible) << "back on the ID's page";
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgId, " cfg2 "));

    // Each value refused on OK, the notebook kept on its field's page; then
    // the value accepted at its edge.
    const struct {
        ULONG id;
        const char *refused, *accepted;
    } fields[] = {
        {kCfgClientTimeout, "2147484", "2147483"},
        {kCfgFailed, "0", "32767"},
        {kCfgFailed, "32768", "32767"},
        {kCfgPwDays, "0", "1"},
        {kCfgProcesses, "65536", "20"},
        {kCfgOsTimeout, "", "1"},
        {kCfgCodepage, "65536", "0"},
        {kCfgCheckoutMax, "0", "500"},
        {kCfgCheckoutMin, "501", "500"}, // above the maximum
        {kCfgColumns, "0", "1000"},      // the library takes 30 to 1000
        {kCfgRows, "1x", "1"},
    };
    for (const auto &f : fields) {
        ASSERT_NO_FATAL_FAILURE(Type(book, f.id, f.refused));
        ASSERT_TRUE(TurnTo(book, kCfgId));
        ASSERT_EQ(steps::Press(book, kOk), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgBadValue, kBoxOk)) << f.id << " '" << f.refused << "'";
        EXPECT_TRUE(Query(book).fVisible);
        EXPECT_TRUE(Query(Control(book, f.id)).fVisible) << f.id << ": turned to its page";
        ASSERT_NO_FATAL_FAILURE(Type(book, f.id, f.accepted));
    }
    EXPECT_EQ(Set(Sets(), "CFG2"), nullptr) << "nothing was sent";

    // The named access-list choice wants a list; the query threshold goes
    // with dynamic queries.
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgAclNamed));
    EXPECT_TRUE(Enabled(book, kCfgAclList));
    EXPECT_FALSE(Enabled(book, kOk)) << "no access list chosen";
    const std::vector<std::string> acls = Lines(Control(book, kCfgAclList));
    ASSERT_FALSE(acls.empty());
    ASSERT_EQ(steps::ChooseLine(book, kCfgAclList, acls.front()), NO_ERROR);
    EXPECT_TRUE(Enabled(book, kOk));
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgDynQuery));
    EXPECT_FALSE(Enabled(book, kCfgQueryThreshold));
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgDynQuery));
    EXPECT_TRUE(Enabled(book, kCfgQueryThreshold));
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgSmsFirstOn));
    ASSERT_EQ(steps::Press(book, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(book, kWaitMs)) << Seen();
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> r = Records(folder);
        return std::find(r.begin(), r.end(), "CFG2") != r.end();
    })) << ::testing::PrintToString(Records(folder));
    {
        const std::vector<CONTROLPARAMS> sets = Sets();
        const CONTROLPARAMS *cfg2 = Set(sets, "CFG2");
        ASSERT_NE(cfg2, nullptr) << Seen();
        EXPECT_EQ(cfg2->lClientTimeout, 2147483000);
        EXPECT_EQ(cfg2->lObjServTimeout, 1000);
        EXPECT_EQ(cfg2->sMaxFailedLogons, 32767);
        EXPECT_EQ(cfg2->usPasswordDuration, 1);
        EXPECT_EQ(cfg2->usProcessMax, 20);
        EXPECT_EQ(cfg2->ulLibCodepage, 0u);
        EXPECT_EQ(cfg2->ulCheckoutMin, 500u);
        EXPECT_EQ(cfg2->ulCheckoutMax, 500u);
        EXPECT_EQ(cfg2->usColumnLimit, 1000);
        EXPECT_EQ(cfg2->ulRowLimit, 1u);
        EXPECT_EQ(cfg2->ulControlFlags, 1u) << "the boxes left as a new set shows them";
        EXPECT_EQ(FixedText(cfg2->achLanguageCode, sizeof cfg2->achLanguageCode), "ENU");
        EXPECT_EQ(cfg2->sAccessListChoice, FM_ACL_CHOICE_NAMED);
        EXPECT_EQ(FixedText(cfg2->chAccessListName, sizeof cfg2->chAccessListName), acls.front());
        EXPECT_EQ(cfg2->sSMSChoice, 3);
        EXPECT_EQ(cfg2->usCacheTableFlags, 511);
        EXPECT_EQ(cfg2->bAllowDynQuery, 1);
    }

    // The set changed: it shows what the library holds, its ID stays.
    book = OpenSet(folder, "CFG2");
    ASSERT_NE(book, 0u);
    EXPECT_EQ(std::string(Query(book).szText), "CFG2 - Settings");
    EXPECT_EQ(Shown(book, kCfgId), "CFG2");
    EXPECT_EQ(Shown(book, kCfgClientTimeout), "2147483");
    EXPECT_EQ(Shown(book, kCfgAclList), acls.front());
    EXPECT_TRUE(Enabled(book, kOk));
    // Undo on the first page shows the set's values there again.
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgPwDays, "30"));
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgFailed, "7"));
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgUndo));
    EXPECT_EQ(Shown(book, kCfgPwDays), "1");
    EXPECT_EQ(Shown(book, kCfgFailed), "32767");
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgPwDays, "30"));
    ASSERT_NO_FATAL_FAILURE(Click(book, kCfgAclChoice2));
    EXPECT_TRUE(Enabled(book, kOk));
    ASSERT_EQ(steps::Press(book, kOk), NO_ERROR);
    ASSERT_TRUE(steps::Closed(book, kWaitMs)) << Seen();
    {
        const std::vector<CONTROLPARAMS> sets = Sets();
        const CONTROLPARAMS *cfg2 = Set(sets, "CFG2");
        ASSERT_NE(cfg2, nullptr);
        EXPECT_EQ(cfg2->usPasswordDuration, 30);
        EXPECT_EQ(cfg2->sAccessListChoice, 2);
        EXPECT_EQ(cfg2->lClientTimeout, 2147483000) << "the rest as it was";
    }

    // The set deleted from the window (the records clicked so far being the
    // fixed one, which is never deleted, and this one).
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
    ASSERT_EQ(ClickLineOf(records, "CFG2"), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(folder, kCmdDelete), NO_ERROR);
    HWND confirm = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kConfirmDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &confirm), NO_ERROR)
        << Seen();
    ASSERT_EQ(steps::Press(confirm, kConfirmOk), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return steps::LineOf(records, "CFG2") < 0 && Query(records).fEnabled; }))
        << Seen() << ::testing::PrintToString(Lines(records));
    EXPECT_EQ(Set(Sets(), "CFG2"), nullptr);

    // The default set is shown and never changed.
    book = OpenSet(folder, std::string(kqz::sa::kDefaultConfigId));
    ASSERT_NE(book, 0u);
    EXPECT_EQ(Shown(book, kCfgId), std::string(kqz::sa::kDefaultConfigId));
    EXPECT_FALSE(Enabled(book, kOk));
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgPwDays, "31"));
    EXPECT_FALSE(Enabled(book, kOk));
    ASSERT_EQ(steps::Press(book, kCancel), NO_ERROR);
    ASSERT_TRUE(steps::Closed(book, kWaitMs)) << Seen();
    const std::vector<CONTROLPARAMS> sets = Sets();
    const CONTROLPARAMS *def = Set(sets, std::string(kqz::sa::kDefaultConfigId));
    ASSERT_NE(def, nullptr);
    EXPECT_NE(def->usPasswordDuration, 31);
    Close();
}

// On a library server of the platform with short IDs the ID takes four
// characters; a record whose set went elsewhere opens nothing.
TEST_P(CtlWalk, AdminControlParamsShortIdsAndGoneSets)
{
    ASSERT_NO_FATAL_FAILURE(ListServerAs(kOtherPlatformType));
    ASSERT_NO_FATAL_FAILURE(AddSet("CFG9"));
    const HWND folder = StartAndOpenLibraryServer();
    ASSERT_NE(folder, 0u);
    HWND book = OpenSet(folder, "Control Parameters");
    ASSERT_NE(book, 0u);
    ASSERT_NO_FATAL_FAILURE(Type(book, kCfgId, "CFG34"));
    EXPECT_EQ(Shown(book, kCfgId), "CFG3");
    ASSERT_EQ(steps::Press(book, kCancel), NO_ERROR);
    ASSERT_TRUE(steps::Closed(book, kWaitMs)) << Seen();

    ASSERT_NO_FATAL_FAILURE(DeleteSet("CFG9"));
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
    const LONG line = steps::LineOf(records, "CFG9");
    ASSERT_GE(line, 0) << ::testing::PrintToString(Lines(records));
    ASSERT_EQ(WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AnswerBox(kMsgSetGone, kBoxOk));
    ASSERT_TRUE(WaitFor([&] {
        HWND h = 0;
        return WinDrvFindWindow(0, nullptr, kCtlBookDlg, nullptr, WDRV_VISIBLE_ONLY, 0, &h) != NO_ERROR;
    })) << "the notebook closed";
    Close();
}

INSTANTIATE_TEST_SUITE_P(Backends, CtlWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
