/*
 * The walk through the client's start: a person starts the window program on
 * the sample library, sees the logo go by itself, mistypes the password and
 * logs on, switches the view, sets an index class's current view, changes
 * the options and closes the program; starts it again where it was left;
 * the clerks see what their privileges allow; an expired password is changed
 * on the way; a logon that is still open elsewhere is ended from the dialog,
 * and a cancelled logon ends the program quietly.
 *
 * The program runs as a program of its own, with no one answering its boxes
 * but the walk: every key and click reaches its widgets through the window
 * layer's test driver, and every window is found by class, id and title.
 * What the library and the configuration server then hold is read from a
 * second session, as another program of the workstation would.
 *
 * The library allows each user one logon at a time (its one-logon rule): a
 * logon held by another program of the workstation makes the program ask
 * whether to end it, and is admitted again once the program has logged off.
 */
#include "clientrun.h"
#include "walksteps.h"
#include "sample.h"
#include "syskit.h"
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzlm.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;
// The main menu's commands.
constexpr ULONG kIconView = 8404, kDetailsView = 8405, kCurrentView = 8422;
constexpr ULONG kConsoleToc = 8425, kPrinterToc = 8426, kAutoClose = 8427;
constexpr ULONG kImport = 8408, kScanAdvanced = 8409, kScanBasic = 8420, kReceiveMail = 8429;
// Strings: the objects' texts, the columns of the details view, the views' names.
constexpr ULONG kSearchText = 8060, kWorkBasketsText = 8061, kScanText = 8063, kPrintText = 8064;
constexpr ULONG kFirstColumn = 8066, kSecondColumn = 8067, kDetailsName = 12137, kIconName = 12138;
// Boxes.
constexpr ULONG kRetryBox = 6733, kNoObjectBox = 2958, kExpiredBox = 2959, kChangedBox = 2960;
constexpr ULONG kSamePasswordBox = 6741, kLoggedOnHereBox = 2712, kLoggedOnElsewhereBox = 2713;
// The workstation of a logon from another machine.
constexpr const char *kFarWorkstation = "W2";
// The library's reply to a password it refuses, which box 6733 shows.
constexpr ULONG kWrongPassword = 3013;
// The library's one-logon rule: one logon per user at a time.
constexpr int kOneLogonOnly = 2;
// The logo's time in the walk's profile.
constexpr int kLogoMs = 500;
// The size of DA_TERM.LOG a run before left, and what a start keeps of a log.
constexpr size_t kOldLogBytes = 5000, kLogKeeps = 4096;
// Where the window's place is saved.
constexpr uint32_t kDetailsViewFlags = 8;

// The sample library's view of a class: what the library's own current view
// is, and the id of the class's second view.
struct ClassViews {
    USHORT cls = 0;
    USHORT libraryView = 0;
    USHORT secondView = 0;
};

class Walk : public SystemTest {
protected:
    Walk()
    {
        options_.librarySql.push_back("UPDATE QDTCNTL SET RESTRICTLOGONS = " + std::to_string(kOneLogonOnly));
        // Nobody answers the boxes but the walk.
        unsetenv("KQZBOXANSWERS");
    }
    void SetUp() override
    {
        // A copy of the fixture's sample on SQLite; a load of its own on PostgreSQL.
        if (GetParam() == kqz::sql::Backend::kSQLite)
            options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (GetParam() == kqz::sql::Backend::kSQLite) {
            clerk1_ = system_.Secret(sample::kClerk1);
            clerk2_ = system_.Secret(sample::kClerk2);
        } else {
            sample::Options o;
            o.library = kLibrary;
            o.adminPassword = system_.adminPassword();
            o.clerk1Password = clerk1_ = RandomText(8);
            o.clerk2Password = clerk2_ = RandomText(8);
            o.workDir = system_.root() + "/WORK";
            std::string why;
            ASSERT_TRUE(sample::Load(o, &why)) << why;
        }
        ASSERT_FALSE(clerk1_.empty());
        log_ = system_.root() + "/LOG/DA_TERM.LOG";
        err_ = system_.root() + "/LOG/KQZOIMG.err";
        // The walk's profile: the logo stays half a second.
        {
            std::ofstream profile(system_.root() + "/ZYR.INI");
            profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
        }
        chmod((system_.root() + "/ZYR.INI").c_str(), 0600);
        // An object server in the name server's list, which no logon dialog offers.
        LSTSESSION *ns = nullptr;
        ASSERT_EQ(CnfLogon(kNameServer, "KQZWALK", 0, &ns), 0u);
        char type[9] = "KQZOSKAL";
        EXPECT_EQ(CnfWriteData(ns, kNameList, kNameGroup, kObjServer, type, sizeof type, 0, nullptr), 0u);
        CnfLogoff(ns);
        ASSERT_NO_FATAL_FAILURE(ReadInvoiceViews());
    }

    std::unique_ptr<ClientProgram> Start()
    {
        auto p = std::make_unique<ClientProgram>(KQZOIMG_PROGRAM, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"},
                                                 err_);
        EXPECT_GT(p->pid(), 0);
        return p;
    }
    std::string Password(const std::string &user) const
    {
        if (user == kAdmin)
            return system_.adminPassword();
        return user == sample::kClerk1 ? clerk1_ : clerk2_;
    }
    HWND LogonDialog()
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << ReadFile(log_) << system_.Logs();
        return dlg;
    }
    // Types the user and the password into the logon dialog and presses Enter.
    void TypeLogon(HWND dlg, const std::string &user, const std::string &password)
    {
        ASSERT_EQ(TypeInField(dlg, kUserField, user), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kPasswordField, password, "{Enter}"), NO_ERROR);
    }
    HWND MainWindow(const char *title)
    {
        HWND frame = 0;
        EXPECT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, title, WDRV_VISIBLE_ONLY, kWaitMs, &frame),
                  NO_ERROR)
            << title << "\n"
            << SeenBoxes() << system_.Logs();
        return frame;
    }
    // The person logs on in the dialog of a program that just started: its main window.
    HWND LogOnToMainWindow(const std::string &user, const char *title = kMainTitle)
    {
        const HWND dlg = LogonDialog();
        if (!dlg)
            return 0;
        TypeLogon(dlg, user, Password(user));
        return MainWindow(title);
    }
    // Answers the open box with the number, as a person presses its button.
    void Answer(ULONG message, ULONG button, WDRVBOX *shown = nullptr)
    {
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWaitMs, &box)) << "box " << message << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, button), NO_ERROR) << message;
        if (shown)
            *shown = box;
    }
    // The boxes and dialogs shown so far and what the program told, for a failing step.
    std::string SeenBoxes()
    {
        std::string out;
        for (const WDRVBOX &b : boxes_.Seen())
            out += std::to_string(b.ulMessage) + (b.fOpen ? " open" : "") + " " + b.szCaption + ": " + b.szText + "\n";
        return out + ReadFile(err_);
    }
    // The logon dialog waits for another try: Logon and Change password
    // cannot be pressed, and the password is gone.
    void ExpectRetryState(HWND dlg)
    {
        EXPECT_FALSE(Query(Control(dlg, kLogonButton)).fEnabled);
        EXPECT_FALSE(Query(Control(dlg, kChangeButton)).fEnabled);
        EXPECT_TRUE(Query(Control(dlg, kCancelButton)).fEnabled);
        EXPECT_STREQ(Query(Control(dlg, kPasswordField)).szText, "");
    }
    // Closes the main window from its system menu; the program ends in order.
    void CloseInOrder(ClientProgram &client, HWND frame)
    {
        const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
        ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
        EXPECT_EQ(client.Ended(kWaitMs), 0) << ReadFile(log_);
    }
    // A session of the walk, admitted only while no other logon of the user lasts.
    SIMSESSION *Session(const std::string &user, const std::string &password)
    {
        LONG code = 0;
        ULONG ext = 0;
        SIMSESSION *s = LogOnSession(kLibrary, user, password, &code, &ext);
        EXPECT_NE(s, nullptr) << user << ": " << code << " (" << ext << ")\n" << system_.Logs();
        return s;
    }
    // The invoices' views as the library holds them, before anyone changed anything.
    void ReadInvoiceViews()
    {
        SIMSESSION *s = Session(kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        RCSTRUCT f = rc;
        ASSERT_EQ(ZarUdiListClasses(s, 0, nullptr, &rc), 0);
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            if (std::string(n.szName, strnlen(n.szName, sizeof n.szName)).rfind(sample::kInvoiceClass, 0) == 0)
                invoices_.cls = n.usID;
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        ASSERT_NE(invoices_.cls, 0);
        rc = RCSTRUCT{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(ZarUdiListClassViews(s, invoices_.cls, nullptr, &rc), 0);
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            if (std::string(n.szName, strnlen(n.szName, sizeof n.szName)).rfind(sample::kInvoiceSummaryView, 0) == 0)
                invoices_.secondView = n.usID;
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        rc = RCSTRUCT{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(ZarUdiGetIndexClassView(s, invoices_.cls, nullptr, &rc), 0);
        invoices_.libraryView = static_cast<USHORT>(rc.ulParam1);
        EXPECT_TRUE(LogOffSession(s));
        ASSERT_NE(invoices_.secondView, 0);
        ASSERT_NE(invoices_.secondView, invoices_.libraryView);
    }
    USHORT CurrentInvoiceView(SIMSESSION *s)
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        EXPECT_EQ(ZarUdiGetIndexClassView(s, invoices_.cls, nullptr, &rc), 0);
        return static_cast<USHORT>(rc.ulParam1);
    }
    // Once the other logon has ended, Logon is pressed again: the main window
    // (in the view the administrator left it in), closed in order.
    void LogOnAgainAndClose(HWND dlg)
    {
        const HWND logon = Control(dlg, kLogonButton);
        for (int waitedMs = 0; !Query(logon).fEnabled && waitedMs < kWaitMs; waitedMs += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(WinDrvClick(logon, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        frame_ = MainWindow(kMainTitleDetails);
        ASSERT_NE(frame_, 0u);
        ASSERT_NO_FATAL_FAILURE(CloseInOrder(*client_, frame_));
    }
    // Selects the line of a list box a person picks with the arrow keys.
    void Pick(HWND list, const std::string &line)
    {
        const std::vector<std::string> lines = Lines(list);
        size_t at = 0;
        while (at < lines.size() && lines[at] != line)
            ++at;
        ASSERT_LT(at, lines.size()) << line;
        std::string keys = "{Home}";
        for (size_t i = 0; i < at; ++i)
            keys += "{Down}";
        ASSERT_EQ(WinDrvType(list, keys.c_str()), NO_ERROR);
    }

public:
    // The walk's steps, in order.
    void StartToLogon();
    void WrongPasswordThenMainWindow();
    void SwitchViews();
    void SetTheCurrentView();
    void OptionsAndClose();
    void SecondStart();
    void Clerks();
    void ExpiredPassword();
    void LoggedOnElsewhereAndCancel();

protected:
    std::string clerk1_, clerk2_, log_, err_;
    ClassViews invoices_;
    Boxes boxes_;
    std::unique_ptr<ClientProgram> client_;
    HWND frame_ = 0;
    kqz::aucf::WindowSaveData savedPlace_;
};

// 1. A log left by a run before; the logo goes by itself; the logon dialog
// offers the library servers of the workstation, the configured one chosen.
void Walk::StartToLogon()
{
    {
        std::ofstream old(log_, std::ios::binary | std::ios::trunc);
        std::string before;
        while (before.size() < kOldLogBytes)
            before += std::string(kBanner) + "       on pid [00042] 2026/01/05 at 08:00:00.00\nUser KQZADMIN is now "
                                             "logged on.\nEnding QM Client         on pid [00042]\n";
        old << before.substr(before.size() - kOldLogBytes);
    }
    chmod(log_.c_str(), 0600);
    ASSERT_EQ(std::filesystem::file_size(log_), kOldLogBytes);
    client_ = Start();
    HWND logo = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogoDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &logo), NO_ERROR)
        << ReadFile(log_);
    EXPECT_TRUE(Gone(kLogoDialog, kWaitMs)) << "the logo closes by itself";
    const HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    const HWND servers = Control(dlg, kServerBox);
    EXPECT_EQ(LinesOnceFilled(servers, kWaitMs), std::vector<std::string>{kLibrary}) << "library servers only";
    EXPECT_STREQ(Query(servers).szText, kLibrary);
}

// 2. A wrong password: error 6733 with the library's reply, the dialog waits
// for a retry; the right one: the main window with the four objects.
void Walk::WrongPasswordThenMainWindow()
{
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(TypeLogon(dlg, kAdmin, "WRONG" + RandomText(3)));
    WDRVBOX box{};
    ASSERT_NO_FATAL_FAILURE(Answer(kRetryBox, kBoxOk, &box));
    std::string text = box.szText;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    EXPECT_EQ(text, MessageText(kRetryBox, {std::to_string(kWrongPassword)}));
    ExpectRetryState(dlg);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
    frame_ = MainWindow(kMainTitle);
    ASSERT_NE(frame_, 0u);
    EXPECT_TRUE(std::string(kMainTitle).ends_with(ResourceText(kIconName))) << ResourceText(kIconName);
    const std::vector<std::string> objects = Lines(Control(frame_, kMainContainer));
    std::vector<std::string> expected;
    for (ULONG id : {kSearchText, kScanText, kPrintText, kWorkBasketsText})
        expected.push_back(ResourceText(id));
    EXPECT_EQ(std::multiset<std::string>(objects.begin(), objects.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
    const std::string log = ReadFile(log_);
    const size_t banner = log.find(kBanner);
    ASSERT_NE(banner, std::string::npos) << log;
    EXPECT_LE(banner, kLogKeeps);
    EXPECT_NE(log.find("User KQZADMIN is now logged on.", banner), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// 3. The details view: the title's tail and the two columns; and back.
void Walk::SwitchViews()
{
    ASSERT_EQ(WinDrvChooseMenu(frame_, kDetailsView), NO_ERROR);
    EXPECT_EQ(MainWindow(kMainTitleDetails), frame_);
    EXPECT_TRUE(std::string(kMainTitleDetails).ends_with(ResourceText(kDetailsName))) << ResourceText(kDetailsName);
    const std::vector<std::string> lines = Lines(Control(frame_, kMainContainer));
    ASSERT_FALSE(lines.empty());
    // The column titles, in the order the container shows them.
    const std::string header = lines.front();
    const size_t tab = header.find('\t');
    ASSERT_NE(tab, std::string::npos) << header;
    EXPECT_EQ((std::set<std::string>{header.substr(0, tab), header.substr(tab + 1)}),
              (std::set<std::string>{ResourceText(kFirstColumn), ResourceText(kSecondColumn)}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kIconView), NO_ERROR);
    EXPECT_EQ(MainWindow(kMainTitle), frame_);
}

// 4. The set-current-view dialog: the invoices' second view is set and the
// dialog closes; opened again, it shows that view as the class's current one.
void Walk::SetTheCurrentView()
{
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCurrentView), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kCurrentViewDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR);
    const HWND classes = Control(dlg, kClassList), views = Control(dlg, kViewList);
    for (const std::string &c : Lines(classes))
        EXPECT_EQ(c.find("KQZ$"), std::string::npos) << "reserved class " << c;
    ASSERT_NO_FATAL_FAILURE(Pick(classes, sample::kInvoiceClass));
    EXPECT_STREQ(Query(classes).szText, sample::kInvoiceClass);
    ASSERT_NO_FATAL_FAILURE(Pick(views, sample::kInvoiceSummaryView));
    ASSERT_EQ(WinDrvClick(Control(dlg, kSetButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kCurrentViewDialog, kWaitMs));
    EXPECT_EQ(boxes_.MessageNumbers(), std::vector<ULONG>{kRetryBox}) << "no question on Set";

    ASSERT_EQ(WinDrvChooseMenu(frame_, kCurrentView), NO_ERROR);
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kCurrentViewDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Pick(Control(dlg, kClassList), sample::kInvoiceClass));
    EXPECT_STREQ(Query(Control(dlg, kViewList)).szText, sample::kInvoiceSummaryView);
    ASSERT_EQ(WinDrvType(dlg, "{Esc}"), NO_ERROR);
    EXPECT_TRUE(Gone(kCurrentViewDialog, kWaitMs));
}

// 5. The options, then the close from the system menu: the end told in
// order, the settings stored, the session gone, the exit code 0. The window
// is maximised first, so that its place differs from the first start's.
void Walk::OptionsAndClose()
{
    struct Choice {
        ULONG command;
        APIRET result;
    };
    // The console table of contents is stored at a first start: the printer
    // one first, then back.
    for (const Choice &c :
         {Choice{kConsoleToc, WDRV_DISABLED}, Choice{kPrinterToc, NO_ERROR}, Choice{kPrinterToc, WDRV_DISABLED},
          Choice{kConsoleToc, NO_ERROR}, Choice{kConsoleToc, WDRV_DISABLED}, Choice{kAutoClose, NO_ERROR}})
        EXPECT_EQ(WinDrvChooseMenu(frame_, c.command), c.result) << c.command;
    ASSERT_EQ(WinDrvChooseMenu(frame_, kDetailsView), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_MAXIMIZE), NO_ERROR);
    const size_t before = ReadFile(log_).size();
    ASSERT_NO_FATAL_FAILURE(CloseInOrder(*client_, frame_));
    EXPECT_EQ(MissingEndLine(ReadFile(log_), before), "") << ReadFile(log_);
    // The library's one-logon rule admits the administrator's logon from
    // another program again: the program's logon is gone from its active users.
    {
        HeldLogon after;
        EXPECT_EQ(after.Start("KQZWALK", system_.adminPassword()), 0) << system_.Logs();
    }
    SIMSESSION *s = Session(kAdmin, system_.adminPassword());
    ASSERT_NE(s, nullptr);
    const MainSettings stored = ReadMainSettings(s, kConfigServer, kLibrary, kAdmin);
    ASSERT_EQ(stored.read, 0u);
    EXPECT_EQ(stored.autoClose, 1u);
    EXPECT_EQ(stored.consoleToc, 1u);
    EXPECT_EQ(stored.place.windowFlags, kDetailsViewFlags);
    EXPECT_GT(stored.place.width, 0.0f);
    EXPECT_GT(stored.place.height, 0.0f);
    savedPlace_ = stored.place;
    // Step 4's choice was the client session's alone: the library keeps its own view.
    EXPECT_EQ(CurrentInvoiceView(s), invoices_.libraryView);
    EXPECT_TRUE(LogOffSession(s));
}

// 6. A second start: the saved place, the details view, "Auto close" checked
// (choosing it clears it, as the stored settings then show).
void Walk::SecondStart()
{
    client_ = Start();
    frame_ = LogOnToMainWindow(kAdmin, kMainTitleDetails);
    ASSERT_NE(frame_, 0u);
    EXPECT_EQ(WinDrvChooseMenu(frame_, kDetailsView), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kAutoClose), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(CloseInOrder(*client_, frame_));
    SIMSESSION *s = Session(kAdmin, system_.adminPassword());
    ASSERT_NE(s, nullptr);
    const MainSettings stored = ReadMainSettings(s, kConfigServer, kLibrary, kAdmin);
    EXPECT_TRUE(LogOffSession(s));
    ASSERT_EQ(stored.read, 0u);
    EXPECT_EQ(stored.autoClose, 0u) << "it was checked";
    EXPECT_EQ(stored.place.windowFlags, kDetailsViewFlags);
    // Where the first run left it, within a pixel of a screen.
    constexpr float kPixel = 1.0f / 400;
    for (auto [got, want] :
         {std::pair{stored.place.x, savedPlace_.x}, std::pair{stored.place.y, savedPlace_.y},
          std::pair{stored.place.width, savedPlace_.width}, std::pair{stored.place.height, savedPlace_.height}})
        EXPECT_NEAR(got, want, kPixel);
}

// 7. CLERK1 may use no object: information 2958, and the program ends.
// CLERK2 has no scanning, import or mail.
void Walk::Clerks()
{
    client_ = Start();
    HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(TypeLogon(dlg, sample::kClerk1, clerk1_));
    ASSERT_NO_FATAL_FAILURE(Answer(kNoObjectBox, kBoxOk));
    EXPECT_EQ(client_->Ended(kWaitMs), 1);

    client_ = Start();
    frame_ = LogOnToMainWindow(sample::kClerk2);
    ASSERT_NE(frame_, 0u);
    const std::vector<std::string> objects = Lines(Control(frame_, kMainContainer));
    EXPECT_EQ(std::count(objects.begin(), objects.end(), ResourceText(kScanText)), 0);
    EXPECT_EQ(objects.size(), 3u);
    for (ULONG cmd : {kScanAdvanced, kScanBasic, kImport, kReceiveMail})
        EXPECT_EQ(WinDrvChooseMenu(frame_, cmd), WDRV_DISABLED) << cmd;
    ASSERT_NO_FATAL_FAILURE(CloseInOrder(*client_, frame_));
}

// 8. An expired password: information 2959 and the change dialog; the old
// password in other case is refused (6741); a new one logs on (2960), and a
// second session logs on with it.
void Walk::ExpiredPassword()
{
    const std::string user = sample::kClerk2;
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTPATRONS SET PASSWDCHNGDT = '2001-01-01' WHERE USERNAME = '" + user + "'"),
              0);
    std::string otherCase = clerk2_;
    for (char &ch : otherCase)
        ch = std::isupper(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch))
                                                          : static_cast<char>(std::toupper(ch));
    const std::string fresh = "N" + RandomText(7);
    client_ = Start();
    HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(TypeLogon(dlg, user, clerk2_));
    ASSERT_NO_FATAL_FAILURE(Answer(kExpiredBox, kBoxOk));
    HWND change = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kChangeDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &change), NO_ERROR);
    ASSERT_EQ(TypeInField(change, kNewPasswordField, otherCase), NO_ERROR);
    ASSERT_EQ(TypeInField(change, kVerifyField, otherCase), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(change, kChangeOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kSamePasswordBox, kBoxOk));
    ASSERT_EQ(TypeInField(change, kNewPasswordField, fresh), NO_ERROR);
    ASSERT_EQ(TypeInField(change, kVerifyField, fresh), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(change, kChangeOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kChangedBox, kBoxOk));
    frame_ = MainWindow(kMainTitle);
    ASSERT_NE(frame_, 0u);
    ASSERT_NO_FATAL_FAILURE(CloseInOrder(*client_, frame_));
    SIMSESSION *s = Session(user, fresh);
    EXPECT_TRUE(LogOffSession(s));
}

// 9. The administrator is logged on already at this workstation: question
// 2712; Cancel keeps the dialog for a retry, OK ends the other logon and the
// walk logs on. Logged on at another workstation: question 2713. Cancel in
// the logon dialog ends the program without a message.
void Walk::LoggedOnElsewhereAndCancel()
{
    // The administrator's logon of another program, held at the library server.
    HeldLogon other;
    ASSERT_EQ(other.Start("KQZWALK", system_.adminPassword()), 0) << system_.Logs();
    client_ = Start();
    HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(TypeLogon(dlg, kAdmin, system_.adminPassword()));
    ASSERT_NO_FATAL_FAILURE(Answer(kLoggedOnHereBox, kBoxCancel));
    ExpectRetryState(dlg);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kLoggedOnHereBox, kBoxOk));
    ASSERT_NO_FATAL_FAILURE(LogOnAgainAndClose(dlg));
    other.End(); // the program's logon ended it already

    // Logged on at another workstation: question 2713, and OK ends that logon too.
    {
        chkit::ClientProcess far;
        ASSERT_EQ(far.Open(kLibrary, chkit::ClientProcess::Kind::Swapped, system_.port(), kFarWorkstation), 0)
            << system_.Logs();
        std::string message;
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(
            far.Exchange(chkit::Block({chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str(), kFarWorkstation),
                                       chkit::EndTransactionOrder('1')}),
                         message));
        ASSERT_TRUE(chkit::Replies(message, replies));
        ASSERT_EQ(replies.size(), 2u);
        ASSERT_EQ(replies[0].rc, 0) << system_.Logs();
        client_ = Start();
        dlg = LogonDialog();
        ASSERT_NE(dlg, 0u);
        ASSERT_NO_FATAL_FAILURE(TypeLogon(dlg, kAdmin, system_.adminPassword()));
        ASSERT_NO_FATAL_FAILURE(Answer(kLoggedOnElsewhereBox, kBoxOk));
        ASSERT_NO_FATAL_FAILURE(LogOnAgainAndClose(dlg));
        far.Close();
    }

    const size_t shown = boxes_.MessageNumbers().size();
    client_ = Start();
    dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvClick(Control(dlg, kCancelButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(client_->Ended(kWaitMs), 1) << "a message would wait for the person";
    EXPECT_EQ(boxes_.MessageNumbers().size(), shown);
}

TEST_P(Walk, ClientStart)
{
    const WalkStep<Walk> steps[] = {
        {"1 start, logo and logon dialog", &Walk::StartToLogon},
        {"2 wrong password, then the main window", &Walk::WrongPasswordThenMainWindow},
        {"3 details view and back", &Walk::SwitchViews},
        {"4 the current view of a class", &Walk::SetTheCurrentView},
        {"5 options and the close", &Walk::OptionsAndClose},
        {"6 a second start", &Walk::SecondStart},
        {"7 the clerks", &Walk::Clerks},
        {"8 an expired password", &Walk::ExpiredPassword},
        {"9 logged on already, and a cancelled logon", &Walk::LoggedOnElsewhereAndCancel},
    };
    RunSteps<Walk>(this, steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
