// kqzsarun: the administration program's users-and-access steps for a
// script, against a running whole system.
//
//   kqzsarun [-P FILE] LIBRARY [OBJSERVER CATALOGUE]
//
// With KQZROOT naming the system's root, and KQZADMIN's password on standard
// input (or in the owner-only file FILE), prepares through the library's
// interface what the steps need where it is not there yet: the groups G1
// and G2, the privilege set PS1 holding exactly the administrator's
// privileges (so that the administrator may hand it out), and the user U1
// with client settings saved by the client's own settings store. Then
// starts the administration program KQZOSA offscreen with its driver
// endpoint open and walks it as a person would: the administrator logs on;
// the new-user template makes U2 with PS1 in G1 and G2; the access-lists
// dialog makes AL2 with an entry for each group; the privilege-set notebook
// makes PS2; the work-baskets and workflows windows make WB1, WB2 and WF1;
// library definitions make the attributes A1 and A2 (A1 named in DEU too,
// which the preparation adds where the library lacks it), the index class
// C2, its view V2 and its index I2; the control-parameter set CFG2 is made
// in the library server's window. With OBJSERVER, the storage management
// of that object server follows: its database takes the administrator and a
// reader of the run's own as patrons, its storage-management server KQZSMSRV
// starts, and in the storage windows the storage group SG2, the local
// storage classes SC2 and SC3 of the fixed-disk device manager, that device
// manager with drives F and G (prepared beforehand as the volumes VOL2 and
// VOL3), the volumes VOL2 of SC2 and VOL3 of SC3 in SG2 (the object server
// stopped with OBJKILL while they are written and started again with the
// root's kqzsystem), the management class MC2 with its two transitions (SC2
// for 0 days, then SC3) and the
// collection COL2 are made, and each is read back through the storage-
// management interface; then a document stored into COL2 is waited for until
// the program CATALOGUE ("CATALOGUE volume OBJSERVER OBJECT VOL2") finds it on
// VOL2. The main window is closed and the program ends in order. Each result is read back by a second session of
// the library, and its line is printed only when the library holds what was
// entered; last, U2 logs on with the password typed for it. Exit 0 when every step went as it should;
// 1 with the step on standard error when one did not; 2 for a wrong call.
#include "clientrun.h"
#include "kqzsettool.h"
#include "sadefsteps.h"
#include "sasmsserver.h"
#include "sasteps.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzfmitem.h"
#include "kqzfmobj.h"

#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kqz::walk;
namespace steps = kqz::sa::steps;

constexpr int kWaitMs = 30000;
constexpr int kLogoMs = 300;
constexpr const char *kAdmin = "KQZADMIN";
constexpr const char *kSet = "PS1", *kNewSet = "PS2", *kGroup1 = "G1", *kGroup2 = "G2", *kSource = "U1",
                     *kNewUser = "U2", *kList = "AL2";
constexpr ULONG kMainCnr = 1000, kAccessControlLine = 4, kCmdOpen = 111;
constexpr const char *kMainTitle = "Administration - Icon View", *kAccessTitle = "Access Control - Icon View",
                     *kUsersTitle = "Users and Groups - Icon View";
// The access-lists dialog.
constexpr ULONG kAclDlg = 1600, kAclName = 1601, kAclDesc = 1602, kAclPatrons = 1603, kAclSets = 1604,
                kAclEntries = 1605, kAclAdd = 1606, kAclOk = 155;
// The privilege-set notebook.
constexpr ULONG kBookFrame = 6200, kBookName = 6226, kBookOk = 155;
// The settings U1's client saves: a scale and the current work basket.
constexpr ULONG kScaleOn = 1;
constexpr char kBasket[] = "WB42";
// The library's second language, which the attribute A1 is named in too.
constexpr const char *kSecondCode = "DEU", *kSecondLanguage = "Deutsch";

std::string g_root, g_err;
Boxes g_boxes;

int Failed(const std::string &step)
{
    std::fprintf(stderr, "kqzsarun: %s\n", step.c_str());
    for (const WDRVBOX &b : g_boxes.Seen())
        std::fprintf(stderr, "kqzsarun: box %lu%s %s: %s\n", static_cast<unsigned long>(b.ulMessage),
                     b.fOpen ? " open" : "", b.szCaption, b.szText);
    if (!g_err.empty())
        std::fprintf(stderr, "kqzsarun: KQZOSA's standard error is in %s\n", g_err.c_str());
    return 1;
}

void Said(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A password of capitals and digits, as the library keeps them.
std::string RandomPassword()
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string p = "P";
    for (int i = 0; i < 7; ++i)
        p += kChars[rd() % (sizeof kChars - 1)];
    return p;
}

HWND Visible(ULONG id, const char *title)
{
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, id, title, WDRV_VISIBLE_ONLY, kWaitMs, &h) == NO_ERROR ? h : 0;
}

// A folder window's container once its listing has ended (it takes clicks
// again) and shows more than its templates.
HWND Listed(HWND folder, size_t more)
{
    HWND cnr = 0;
    if (WinDrvControl(folder, steps::kFolderCnr, &cnr) != NO_ERROR)
        return 0;
    return steps::WaitFor([&] { return Query(cnr).fEnabled && Lines(cnr).size() > more; }, kWaitMs) ? cnr : 0;
}

// What the steps need, made by the second session where the library lacks
// it: "" or the step that failed.
std::string Prepare(kqz::walk::SecondSession &admin, const std::string &library)
{
    SIMSESSION *s = admin.get();
    if (!s)
        return "KQZADMIN cannot log on to " + library;
    for (const char *g : {kGroup1, kGroup2})
        if (!steps::GroupListed(s, g))
            if (const LONG r = steps::AddGroup(s, g); r != 0)
                return "the group " + std::string(g) + " could not be added: " + std::to_string(r);
    if (steps::PrivSetString(s, kSet).empty())
        if (const LONG r = steps::AddSetLike(s, kAdmin, kSet, "The administrator's privileges"); r != 0)
            return "the privilege set " + std::string(kSet) + " could not be created: " + std::to_string(r);
    if (const LONG r = steps::AddLanguageIfMissing(s, kSecondCode, kSecondLanguage); r != 0)
        return "the language " + std::string(kSecondCode) + " could not be added: " + std::to_string(r);
    if (steps::UserAsListed(s, kSource).read == 0)
        return {};
    const std::string password = RandomPassword();
    if (const LONG r = steps::AddUserLike(s, kAdmin, kSource, password); r != 0)
        return "the user U1 could not be added: " + std::to_string(r);
    // U1's client saves its settings as it ends.
    LONG code = 0;
    SIMSESSION *u1 = LogOnSession(library.c_str(), kSource, password, &code);
    if (!u1)
        return "U1 cannot log on: " + std::to_string(code);
    RCSTRUCT rc{};
    std::string why;
    if (const USHORT r = Qx3InitAuCnf(u1, kSource, 0, 0, 0, library.c_str()); r != 0)
        why = "U1's settings store does not start: " + std::to_string(r);
    else if (AuCnfPutVal(u1, AUCF_GROUP_USER, AUCF_SCALE, nullptr, nullptr, &kScaleOn, sizeof kScaleOn, &rc) != 0 ||
             AuCnfPutVal(u1, AUCF_GROUP_USER, AUCF_CURRENT_WORKBASKET, nullptr, nullptr, kBasket, sizeof kBasket,
                         &rc) != 0)
        why = "U1's settings could not be put";
    if (const USHORT r = Qx3TermAuCnf(kSource); why.empty() && r != 0)
        why = "U1's settings could not be saved: " + std::to_string(r);
    LogOffSession(u1);
    return why;
}

// The logon dialog answered as the administrator, on the library.
std::string LogOn(const std::string &library, const std::string &password)
{
    const HWND dlg = Visible(kLogonDialog, nullptr);
    if (!dlg)
        return "no logon dialog";
    const HWND servers = Control(dlg, kServerBox);
    const std::vector<std::string> offered = LinesOnceFilled(servers, kWaitMs);
    if (steps::LineOf(servers, library) < 0)
        return "the logon dialog does not offer " + library;
    if (Query(servers).szText != library && steps::ClickLineOf(servers, library) != NO_ERROR)
        return "the library server " + library + " could not be picked";
    if (TypeInField(dlg, kUserField, kAdmin) != NO_ERROR ||
        TypeInField(dlg, kPasswordField, password, "{Enter}") != NO_ERROR)
        return "the logon could not be typed";
    return {};
}

// The access-lists dialog: AL2 with both groups under PS1.
std::string AddAccessList(HWND access)
{
    HWND records = 0;
    if (WinDrvControl(access, steps::kFolderCnr, &records) != NO_ERROR ||
        WinDrvClick(records, 0, steps::kAccessListsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return "the access lists could not be opened";
    const HWND dlg = Visible(kAclDlg, nullptr);
    if (!dlg)
        return "no access-lists dialog";
    const bool ready = steps::WaitFor(
        [&] {
            return Query(dlg).fEnabled && steps::LineOf(Control(dlg, kAclPatrons), kGroup1) >= 0 &&
                   steps::LineOf(Control(dlg, kAclPatrons), kGroup2) >= 0 &&
                   steps::LineOf(Control(dlg, kAclSets), kSet) >= 0 && !Lines(Control(dlg, kAclName)).empty();
        },
        kWaitMs);
    if (!ready)
        return "the access-lists dialog does not offer the groups and " + std::string(kSet);
    if (TypeInField(dlg, kAclName, kList) != NO_ERROR || TypeInField(dlg, kAclDesc, "The run's groups") != NO_ERROR)
        return "the list's name and description could not be typed";
    for (const char *g : {kGroup1, kGroup2}) {
        if (steps::Pick(dlg, kAclPatrons, g) != NO_ERROR || steps::Pick(dlg, kAclSets, kSet) != NO_ERROR ||
            !steps::WaitFor([&] { return steps::Enabled(dlg, kAclAdd); }, kWaitMs) ||
            steps::Press(dlg, kAclAdd) != NO_ERROR)
            return "the entry of " + std::string(g) + " could not be added";
    }
    if (Lines(Control(dlg, kAclEntries)).size() != 2)
        return "the dialog does not show the two entries";
    if (steps::Press(dlg, kAclOk) != NO_ERROR || !Gone(kAclDlg, kWaitMs))
        return "the access-lists dialog does not close on OK";
    return {};
}

// The privilege-set notebook: PS2 as a new set.
std::string AddPrivilegeSet(HWND access)
{
    HWND records = 0;
    if (WinDrvControl(access, steps::kFolderCnr, &records) != NO_ERROR ||
        WinDrvClick(records, 0, steps::kPrivSetsLine, WDRV_CLICK_LINE) != NO_ERROR ||
        WinDrvChooseMenu(access, kCmdOpen) != NO_ERROR)
        return "the privilege sets could not be opened";
    const HWND book = Visible(kBookFrame, nullptr);
    if (!book)
        return "no privilege-set notebook";
    if (LinesOnceFilled(Control(book, kBookName), kWaitMs).empty())
        return "the notebook lists no privilege sets";
    if (TypeInField(book, kBookName, "ps2") != NO_ERROR ||
        !steps::WaitFor([&] { return steps::Enabled(book, kBookOk); }, kWaitMs))
        return "the notebook's OK stays unusable for a new name";
    if (steps::Press(book, kBookOk) != NO_ERROR || !Gone(kBookFrame, kWaitMs))
        return "the notebook does not close on OK";
    return {};
}

// ---- storage management of an object server ----------------------------------

constexpr const char *kSmsGroup = "SG2", *kSmsClass = "SC2", *kSmsVolume = "VOL2", *kSmsMgtClass = "MC2",
                     *kSmsCollection = "COL2", *kDevMgr = "KQZOHDDM", *kSmsReader = "SARUN";
// The class a part ends in after its 0 days in SC2, and its volume.
constexpr const char *kSmsFinalClass = "SC3", *kSmsFinalVolume = "VOL3";
// The drives of the new volumes, VOL2's and VOL3's.
constexpr const char *kSmsDrives = "FG";
// The configuration an installation's object server starts with.
constexpr const char *kObjConfig = "OKVCONFIG";
constexpr ULONG kPartBytes = 64 * 1024;
constexpr int kDestageSeconds = 300, kCatalogueNotYet = 3;

// A program run to its end with its output into the root's logs: its exit code, -1 when it did not run.
int RunToEnd(const std::string &path, const std::vector<std::string> &args)
{
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    const std::string log = g_root + "/LOG/kqzsarun.programs.log";
    (void)posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RootProgram(const char *name)
{
    char path[1024] = {};
    return KqzFindRootFile("BIN", name, path, sizeof path) == NO_ERROR ? path : "";
}

// A management class's transitions as days and storage class, read back; none when it cannot be read.
std::vector<std::pair<ULONG, std::string>> Transitions(SMSSESSION *s, const char *name)
{
    std::vector<std::pair<ULONG, std::string>> out;
    RCSTRUCT rc{};
    if (Qx3SMSQueryEntityInfo(s, SMS_ENTITY_MGTCLASS, name, 1, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return out;
    const auto *mc = reinterpret_cast<const SMSMGTCLASS *>(rc.ulParam1);
    for (USHORT i = 0; mc->pTransitions && rc.ulParam2 > 0 && i < mc->usTransCount; ++i)
        out.emplace_back(mc->pTransitions[i].ulDays,
                         steps::Field(mc->pTransitions[i].szStgClassName, sizeof mc->pTransitions[i].szStgClassName));
    RCSTRUCT freed{};
    (void)Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_MGTCLASS, &freed);
    return out;
}

// What the reader's session finds of the new storage entities: "" when each is as the windows made it.
std::string StorageAsMade(const std::string &server, const std::string &reader)
{
    RCSTRUCT rc{};
    SMSSESSION *s = nullptr;
    if (Qx3SMSLogonDAZE(kSmsReader, reader.c_str(), server.c_str(), &s, &rc) != 0)
        return "the reader cannot log on to the storage management of " + server;
    const auto named = [](const auto &list, auto name) { return std::count_if(list.begin(), list.end(), name) == 1; };
    const auto local = [](const char *name) {
        return [name](const SMSSTGCLASS &c) {
            return steps::Field(c.szStgClassName, sizeof c.szStgClassName) == name && c.ulAttributes == 1;
        };
    };
    const auto volume = [](const char *label, const char *cls) {
        return [label, cls](const SMSVOLUME &v) {
            return steps::Field(v.szVolLabel, sizeof v.szVolLabel) == label &&
                   steps::Field(v.szStgClassName, sizeof v.szStgClassName) == cls && v.chStatus == 'A';
        };
    };
    const std::vector<SMSSTGCLASS> classes = kqz::sa::sms::Entities<SMSSTGCLASS>(s, SMS_ENTITY_STGCLASS);
    const std::vector<SMSVOLUME> volumes = kqz::sa::sms::Entities<SMSVOLUME>(s, SMS_ENTITY_VOLUME);
    std::string why;
    if (!named(kqz::sa::sms::Entities<SMSSTGGROUP>(s, SMS_ENTITY_STGGROUP), [](const SMSSTGGROUP &g) {
            return steps::Field(g.szStgGroupName, sizeof g.szStgGroupName) == kSmsGroup;
        }))
        why = "no storage group SG2";
    else if (!named(classes, local(kSmsClass)) || !named(classes, local(kSmsFinalClass)))
        why = "no local storage classes SC2 and SC3";
    else if (!named(volumes, volume(kSmsVolume, kSmsClass)) || !named(volumes, volume(kSmsFinalVolume, kSmsFinalClass)))
        why = "no volumes VOL2 of SC2 and VOL3 of SC3 in a group";
    else if (!named(kqz::sa::sms::Entities<SMSMGTCLASS>(s, SMS_ENTITY_MGTCLASS), [](const SMSMGTCLASS &m) {
                 return steps::Field(m.szMgtClassName, sizeof m.szMgtClassName) == kSmsMgtClass;
             }))
        why = "no management class MC2";
    else if (Transitions(s, kSmsMgtClass) !=
             std::vector<std::pair<ULONG, std::string>>{{0, kSmsClass}, {0, kSmsFinalClass}})
        why = "no transitions of MC2 to SC2 for 0 days, then to SC3";
    else if (!named(kqz::sa::sms::Entities<SMSCOLLECTION>(s, SMS_ENTITY_COLLECTION), [](const SMSCOLLECTION &c) {
                 return steps::Field(c.szCollName, sizeof c.szCollName) == kSmsCollection &&
                        steps::Field(c.szMgtClassName, sizeof c.szMgtClassName) == kSmsMgtClass &&
                        steps::Field(c.szStgGroupName, sizeof c.szStgGroupName) == kSmsGroup;
             }))
        why = "no collection COL2 of MC2 and SG2";
    (void)Qx3SMSLogoffDAZE(s, &rc);
    return why;
}

// The storage windows of the object server: SG2, SC2 and SC3, VOL2 and VOL3,
// MC2 and COL2 made and read back, a document stored into COL2 found on VOL2.
int Storage(HWND frame, SIMSESSION *admin, const std::string &server, const std::string &catalogue,
            const std::string &password)
{
    const std::string reader = RandomPassword();
    if (const std::string why = kqz::sa::sms::AddPatrons(server.c_str(), {{kAdmin, password}, {kSmsReader, reader}});
        !why.empty())
        return Failed(why);
    const std::string smsrv = RootProgram("KQZSMSRV"), objkill = RootProgram("OBJKILL"),
                      system = RootProgram("kqzsystem");
    if (smsrv.empty() || objkill.empty() || system.empty())
        return Failed("the root has no KQZSMSRV, OBJKILL or kqzsystem");
    // The storage-management server and the object server run offscreen, as the system's servers do.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pid_t smsPid = kqz::sa::sms::StartServer(smsrv, server.c_str(), kObjConfig);
    struct Stop {
        pid_t *pid;
        ~Stop() { kqz::sa::sms::StopServer(pid); }
    } stop{&smsPid};
    SMSSESSION *up = nullptr;
    if (smsPid <= 0 ||
        kqz::sa::sms::LogOnWhenUp(kSmsReader, reader, server.c_str(), std::chrono::milliseconds(kWaitMs * 4), &up) != 0)
        return Failed("the storage-management server of " + server + " does not answer");
    RCSTRUCT rc{};
    (void)Qx3SMSLogoffDAZE(up, &rc);

    std::string site;
    const HWND storage = steps::OpenStorageWindow(frame, server, kWaitMs, &site);
    if (!storage)
        return Failed("the storage-management window of " + server + " did not open");
    const auto folder = [&](LONG line, const char *kind) {
        return steps::OpenStorageFolder(storage, line, kind, server, kWaitMs);
    };
    std::string why;
    const HWND groups = folder(steps::kSmsGroupsLine, "Storage Groups");
    const HWND classes = groups ? folder(steps::kSmsStgClassesLine, "Storage Classes") : 0;
    const HWND devmgrs = classes ? folder(steps::kSmsDevMgrsLine, "Device Managers") : 0;
    if (!devmgrs)
        return Failed("the storage folders did not open");
    if (!(why = steps::AddStorageGroupInDialog(groups, kSmsGroup, kWaitMs)).empty() ||
        !(why = steps::AddLocalClassInDialog(classes, kSmsClass, kDevMgr, kWaitMs)).empty() ||
        !(why = steps::AddLocalClassInDialog(classes, kSmsFinalClass, kDevMgr, kWaitMs)).empty() ||
        !(why = steps::ToggleDrivesInDialog(devmgrs, kDevMgr, kSmsDrives, kWaitMs)).empty())
        return Failed(why);
    // Volumes are written only while the object server is stopped: its operator stops it.
    if (RunToEnd(objkill, {server}) != 0)
        return Failed("OBJKILL did not stop " + server);
    const HWND volumes = folder(steps::kSmsVolumesLine, "Volumes");
    const HWND mgt = volumes ? folder(steps::kSmsMgtClassesLine, "Management Classes") : 0;
    const HWND collections = mgt ? folder(steps::kSmsCollectionsLine, "Collections") : 0;
    if (!collections)
        return Failed("the storage folders did not open");
    // The final class is SC3, the last row: the final box offers remote classes only, and a group holds
    // only the classes of its volumes, which are local.
    if (!(why = steps::AddVolumeInDialog(volumes, kSmsVolume, kSmsClass, kSmsGroup, kWaitMs)).empty() ||
        !(why = steps::AddVolumeInDialog(volumes, kSmsFinalVolume, kSmsFinalClass, kSmsGroup, kWaitMs)).empty() ||
        !(why = steps::AddManagementClassInDialog(mgt, kSmsMgtClass, {kSmsClass, kSmsFinalClass}, "", kWaitMs))
             .empty() ||
        !(why = steps::AddStorageCollectionInDialog(collections, kSmsCollection, kSmsMgtClass, kSmsGroup, kWaitMs))
             .empty())
        return Failed(why);
    // The object server takes up the new definitions as it starts again.
    if (RunToEnd(system, {"start"}) != 0)
        return Failed("kqzsystem did not start " + server + " again");
    if (const std::string what = StorageAsMade(server, reader); !what.empty())
        return Failed(server + " holds " + what);
    Said("sa: storage group SG2, volume VOL2, storage class SC2, management class MC2 and collection COL2 created on " +
         server);

    std::string item, object;
    if (const std::string failed = steps::StoreIntoCollection(admin, kSmsCollection, site, kPartBytes, &item, &object);
        !failed.empty())
        return Failed("a document could not be stored into COL2: " + failed);
    int answer = kCatalogueNotYet;
    for (int waited = 0; answer == kCatalogueNotYet && waited < kDestageSeconds * 2; ++waited) {
        answer = RunToEnd(catalogue, {"volume", server, object, kSmsVolume});
        if (answer == kCatalogueNotYet)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (answer != 0)
        return Failed("the part " + object + " of " + item + " was not destaged to VOL2: " + std::to_string(answer));
    Said("sa: item " + item + " stored in COL2 lies on VOL2");
    WinDrvChooseMenu(storage, SC_CLOSE);
    WaitHidden(storage, kWaitMs);
    return 0;
}

int Run(const std::string &library, const std::string &password, const std::string &objServer,
        const std::string &catalogue)
{
    SecondSession admin(library, kAdmin, password);
    if (const std::string why = Prepare(admin, library); !why.empty())
        return Failed(why);
    SIMSESSION *s = admin.get();

    {
        std::ofstream profile(g_root + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
    }
    chmod((g_root + "/ZYR.INI").c_str(), 0600);
    char program[1024] = {};
    if (KqzFindRootFile("BIN", "KQZOSA", program, sizeof program) != NO_ERROR)
        return Failed("no KQZOSA in the root");
    g_err = g_root + "/LOG/KQZOSA.run.err";
    ClientProgram sa(program, {"QT_QPA_PLATFORM=offscreen"}, g_err);
    if (sa.pid() <= 0)
        return Failed("KQZOSA did not start");
    if (const std::string why = LogOn(library, password); !why.empty())
        return Failed(why);
    const HWND frame = Visible(WDRV_ANY_ID, kMainTitle);
    HWND cnr = 0;
    if (!frame || WinDrvControl(frame, kMainCnr, &cnr) != NO_ERROR || LinesOnceFilled(cnr, kWaitMs).empty())
        return Failed("no main window with its folders");
    if (WinDrvClick(cnr, 0, kAccessControlLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return Failed("access control could not be opened");
    const HWND access = Visible(WDRV_ANY_ID, kAccessTitle);
    HWND records = 0;
    if (!access || WinDrvControl(access, steps::kFolderCnr, &records) != NO_ERROR ||
        LinesOnceFilled(records, kWaitMs).size() != 3)
        return Failed("no access-control window with its three records");

    // U2 from the new-user template.
    if (WinDrvClick(records, 0, steps::kUsersLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return Failed("users and groups could not be opened");
    const HWND users = Visible(WDRV_ANY_ID, kUsersTitle);
    if (!users || !Listed(users, 2))
        return Failed("no users-and-groups window with its listing");
    const HWND dlg = steps::OpenRecord(users, "New User", steps::kUserDialog, kWaitMs);
    if (!dlg)
        return Failed("the new-user template opens no user dialog");
    const std::string typed = RandomPassword();
    steps::UserChoices picked;
    if (const std::string why = steps::AddUserInDialog(dlg, {"u2", typed, kSet, {kGroup1, kGroup2}}, kWaitMs, &picked);
        !why.empty())
        return Failed(why);
    const steps::ListedUser u2 = steps::UserAsListed(s, kNewUser);
    const auto in = [&](const char *g) { return std::find(u2.groups.begin(), u2.groups.end(), g) != u2.groups.end(); };
    if (u2.read != 0 || steps::Field(u2.info.szPrivSetName, sizeof u2.info.szPrivSetName) != kSet || !in(kGroup1) ||
        !in(kGroup2))
        return Failed("the library does not hold U2 with " + std::string(kSet) + " in G1 and G2");
    Said("sa: user U2 added to groups G1, G2");

    // AL2 in the access-lists dialog.
    if (const std::string why = AddAccessList(access); !why.empty())
        return Failed(why);
    std::vector<steps::AclEntry> entries;
    const std::vector<steps::AclEntry> expected = {{FM_ACL_PATRON_GROUP, kGroup1, kSet},
                                                   {FM_ACL_PATRON_GROUP, kGroup2, kSet}};
    if (!steps::AccessListEntries(s, kList, &entries) || entries != expected)
        return Failed("the library does not hold AL2 with the entries of G1 and G2");
    Said("sa: access list AL2 saved with " + std::to_string(entries.size()) + " entries");

    // PS2 in the privilege-set notebook.
    if (const std::string why = AddPrivilegeSet(access); !why.empty())
        return Failed(why);
    if (steps::PrivSetString(s, kNewSet).empty())
        return Failed("the library does not list the privilege set PS2");
    Said("sa: privilege set PS2 created");

    // WB1 and WB2 in the work-baskets window, WF1 routing them in the workflows window.
    const HWND baskets = steps::OpenMainFolder(frame, "Work Baskets", kWaitMs);
    if (!baskets)
        return Failed("the work-baskets window did not open");
    for (const char *basket : {"WB1", "WB2"})
        if (const std::string why = steps::AddWorkBasketInDialog(baskets, basket, kWaitMs); !why.empty())
            return Failed(why);
    const HWND flows = steps::OpenMainFolder(frame, "Workflows", kWaitMs);
    if (!flows)
        return Failed("the workflows window did not open");
    if (const std::string why = steps::AddWorkflowInDialog(flows, "WF1", {"WB1", "WB2"}, kWaitMs); !why.empty())
        return Failed(why);
    // A session lists work baskets and workflows as they were when it logged
    // on, so the route is read by one that logs on after them.
    std::vector<std::string> route;
    {
        SecondSession fresh(library, kAdmin, password);
        if (!fresh.get() || !steps::WorkflowRoute(fresh.get(), "WF1", &route) ||
            route != std::vector<std::string>{"WB1", "WB2"})
            return Failed("the library does not hold WF1 routing WB1 then WB2");
    }
    Said("sa: work flow WF1 created with baskets WB1, WB2");

    // A new kind of document in library definitions: A1 and A2, the index
    // class C2 on AL2 starting WF1, its view V2 and its index I2, read back
    // by a session that logs on after them.
    const steps::KindOfDocument kind = steps::TheKindOfDocument(kList, kSecondLanguage);
    if (const std::string why = steps::DefineKindOfDocument(frame, kind, kWaitMs); !why.empty())
        return Failed(why);
    {
        SecondSession fresh(library, kAdmin, password);
        const USHORT c2 = fresh.get() ? steps::ClassIdOf(fresh.get(), kind.c2.name) : 0;
        const std::vector<std::string> indexes = c2 ? steps::IndexNamesOf(fresh.get(), c2) : std::vector<std::string>{};
        if (!c2 || !steps::ViewIdOf(fresh.get(), c2, kind.v2.name) ||
            std::find(indexes.begin(), indexes.end(), kind.index) == indexes.end())
            return Failed("the library does not hold C2 with the view V2 and the index I2");
    }
    Said("sa: index class C2 created with view V2 and index I2");
    // CFG2 in the library server's control-parameters notebook.
    const HWND server = steps::OpenMainFolder(frame, "Library Server", kWaitMs);
    if (!server)
        return Failed("the library-server window did not open");
    if (const std::string why = steps::AddControlSetInNotebook(server, "CFG2", kWaitMs); !why.empty())
        return Failed(why);
    if (SecondSession fresh(library, kAdmin, password); !steps::ControlSetListed(fresh.get(), "CFG2"))
        return Failed("the library does not list the control-parameter set CFG2");
    Said("sa: control parameters CFG2 created");
    if (!objServer.empty())
        if (const int failed = Storage(frame, s, objServer, catalogue, password); failed != 0)
            return failed;

    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if (closed != NO_ERROR && closed != WDRV_ENDED)
        return Failed("the main window's Close could not be chosen");
    if (const int64_t code = sa.Ended(kWaitMs); code != 0)
        return Failed("KQZOSA ended with " + std::to_string(code));

    LONG code = 0;
    SIMSESSION *client = LogOnSession(library.c_str(), kNewUser, typed, &code);
    if (client)
        LogOffSession(client);
    Said("sa: U2 logs on: rc " + std::to_string(code));
    return code == 0 ? 0 : Failed("U2 cannot log on with the password typed for it");
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    std::string file = "-";
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-P") == 0) {
        file = argv[2];
        first = 3;
    }
    if ((argc - first != 1 && argc - first != 3) || !root || !*root) {
        std::fprintf(stderr,
                     "usage: %s [-P FILE] LIBRARY [OBJSERVER CATALOGUE], with KQZROOT set and the password on "
                     "standard input\n",
                     argv[0]);
        return 2;
    }
    g_root = root;
    std::string password, why;
    if (!kqz::settool::ReadPassword(file, &password, &why)) {
        std::fprintf(stderr, "kqzsarun: %s\n", why.c_str());
        return 2;
    }
    // Nobody but this program answers the boxes.
    unsetenv("KQZBOXANSWERS");
    const int rc = argc - first == 3 ? Run(argv[first], password, argv[first + 1], argv[first + 2])
                                     : Run(argv[first], password, "", "");
    explicit_bzero(password.data(), password.size());
    return rc;
}
