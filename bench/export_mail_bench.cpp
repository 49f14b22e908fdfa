/*
 * Export and mail on the test kit's system on SQLite, the request daemon
 * started with -s.
 *
 *  (1) DOCS documents with one 100 KB part each exported as part files
 *      through the export thread: the export request's dialog opened on
 *      the documents, the target typed in and OK pressed; timed from OK to
 *      the thread's last file (every part file written and no stem's
 *      placeholder left), and to the request's end (which holds the
 *      progress window half a second more, as a person sees it). Against
 *      ZarUdiOpenObject, ZarUdiReadObject and ZarUdiCloseObject of each
 *      part, its bytes written to a file of their own, in the same run.
 *      Each run exports into a folder of its own; median of kRuns runs
 *      each, the sides taking turns. Goal: within 1.3x.
 *  (2) MESSAGES received messages with one 100 KB attachment each stored
 *      as documents as the receive thread stores each message it takes
 *      from the inbox, against ZarUdiCreateItem and ZarUdiStoreNewObject
 *      of the same files (each read first, as the receive reads its work
 *      files), in the same run. Goal: within 1.5x. Built when the mail
 *      module's receive processing is.
 *
 *   kqz_bench_export_mail [DOCS [MESSAGES]]   (1 000 and 100 when not given)
 */
#include "benchapi.h"
#include "benchfolder.h"
#include "syskit.h"
#include "windowthread.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzoem.h"
#include "kqzolg.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#ifdef KQZ_BENCH_RECEIVE
#include "mmrecv.h"
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace fs = std::filesystem;
using kqz::bench::Median;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr double kExportGoal = 1.3, kReceiveGoal = 1.5;
constexpr size_t kPartBytes = 100 * 1024;
constexpr int kWaitMs = 600000;
long docs = 1000, messages = 100;

// The caller's notification of the export request's end.
constexpr ULONG kNotify = 0x7F40;
// The export dialog's controls and titles.
constexpr ULONG kIdOk = 1, kIdNotes = 32006, kIdPath = 32010;
constexpr const char *kExportTitle = "Export", *kProgressTitle = "Exporting";
// The library's view settings: a class of seven texts whose items key a
// setting by a class (position 0) and name that class's items by an
// attribute (position 1); its module built within kClassWait.
constexpr const char *kViewClass = "*KQZ$VIEW";
constexpr int kViewSettings = 7;
constexpr ULONG kViewReadAndUpdate = 6;
constexpr uintptr_t kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;
constexpr auto kClassWait = std::chrono::seconds(300);
// A base part, and the content class the parts are stored under (plain text).
constexpr ULONG kAffBase = 128, kTextClass = 43;

std::atomic<int> g_ended{0};
bool g_namedStems = false;

double Ms(Clock::time_point since)
{
    return kqz::bench::MsSince(since);
}

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kNotify) {
        ++g_ended;
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool WaitFor(const std::function<bool()> &done, int ms = kWaitMs,
             std::chrono::microseconds pause = std::chrono::milliseconds(2))
{
    const auto t = Clock::now();
    while (!done()) {
        if (Ms(t) > ms)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

void Free(SIMSESSION *s, uintptr_t block)
{
    RCSTRUCT rc{};
    ZarUdiFree(s, reinterpret_cast<void *>(block), &rc);
}

// The part numbered part of the item.
OBJ PartOf(const std::string &item, ULONG part)
{
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
    return o;
}

// A document of the kit's class titled title with one base part of bytes:
// its id, empty when a call failed.
std::string NewDocument(SIMSESSION *s, const syskit::System &system, const std::string &title, const std::string &bytes)
{
    ATTRLISTSTRUCT value{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title.c_str()), 0,
                         static_cast<USHORT>(system.indexClass().attrs[syskit::kTitle]), 0};
    RCSTRUCT rc{};
    if (ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(system.indexClass().id), 1, &value, 0, nullptr,
                         &rc) != 0 ||
        !rc.ulParam1)
        return {};
    std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    Free(s, rc.ulParam1);
    OBJ obj = PartOf(id, 1);
    RCSTRUCT src{};
    if (ZarUdiStoreNewObject(s, &obj, kTextClass, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0, kAffBase,
                             nullptr, nullptr, &src) != 0)
        return {};
    return id;
}

// ---- (1) ----------------------------------------------------------------------

// The library's view settings name the kit's class's items by their title,
// so that each item's files take their stem from its name (without a name
// every item takes the default stem and the next free number). False, with
// the reason, when a step failed.
bool NameItemsByTitle(const syskit::System &system, std::string *why)
{
    auto api = std::make_unique<kqz::bench::ApiSession>("KQZOIMG");
    if (api->Logon(system.adminPassword().c_str()) != 0) {
        *why = "the session did not log on";
        return false;
    }
    std::vector<CLASSATTRSTRUCT> attrs;
    for (int i = 0; i < kViewSettings; ++i) {
        ATTRINFOSTRUCT a{};
        a.ulStruct = ATTRINFOSTRUCT_STRUCT;
        a.usAttrType = FM_ATTR_VARCHAR;
        a.lMin = 1;
        a.lMax = 40;
        std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "View setting %d", i);
        std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        if (Qx3CreateAttr(api->handle(), &a, nullptr, &rc) != 0) {
            *why = "Qx3CreateAttr failed";
            return false;
        }
        attrs.push_back(
            CLASSATTRSTRUCT{CLASSATTRSTRUCT_STRUCT, 0, kViewReadAndUpdate, static_cast<USHORT>(rc.ulParam1)});
    }
    CLASSINFOSTRUCT c{};
    c.ulStruct = CLASSINFOSTRUCT_STRUCT;
    std::snprintf(c.szClassName, sizeof c.szClassName, "%s", kViewClass);
    std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", "ENU");
    std::snprintf(c.szACLName, sizeof c.szACLName, "%s", "All Privileges");
    c.usNbrAttrIds = static_cast<USHORT>(attrs.size());
    c.pClassAttrStruct = attrs.data();
    RCSTRUCT crc{};
    if (Qx3CreateClass(api->handle(), &c, 0, FM_ACL_BY_NAME, nullptr, &crc) != 0) {
        *why = "Qx3CreateClass failed";
        return false;
    }
    const auto viewClass = static_cast<USHORT>(crc.ulParam1);
    // A session sees a class from its next logon on, and its module is
    // built once a session has seen it.
    auto relogon = [&] {
        api = std::make_unique<kqz::bench::ApiSession>("KQZOIMG");
        return api->Logon(system.adminPassword().c_str()) == 0;
    };
    if (!relogon()) {
        *why = "the session did not log on again";
        return false;
    }
    uintptr_t status = kModuleRequested;
    const auto until = Clock::now() + kClassWait;
    while (Clock::now() < until) {
        RCSTRUCT rc{};
        Qx3GetIndexClassStatus(api->handle(), viewClass, nullptr, &rc);
        status = rc.ulParam1;
        if (status != kModuleRequested && status != kModuleBuilding)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status != kModuleBuilt || !relogon()) {
        *why = "the view settings' class module was not built";
        return false;
    }
    const std::string key = std::to_string(system.indexClass().id),
                      naming = std::to_string(system.indexClass().attrs[syskit::kTitle]);
    ATTRLISTSTRUCT values[] = {
        {ATTRLISTSTRUCT_STRUCT, const_cast<char *>(key.c_str()), 0, attrs[0].usAttrId, 0},
        {ATTRLISTSTRUCT_STRUCT, const_cast<char *>(naming.c_str()), 0, attrs[1].usAttrId, 0},
    };
    RCSTRUCT rc{};
    if (ZarUdiCreateItem(api->handle(), FM_ITEMTYPE_DOCUMENT, viewClass, 2, values, 0, nullptr, &rc) != 0) {
        *why = "the naming setting was not stored";
        return false;
    }
    if (rc.ulParam1)
        api->Free(rc.ulParam1);
    return true;
}

// The client's logon on a thread with a message queue, as the client's main
// window logs on: the export checks the privileges it keeps.
class ClientLogon {
public:
    explicit ClientLogon(const syskit::System &system) : win_("EmBenchOwner", OwnerProc)
    {
        // A logon of the public interface first, as the workstation's
        // programs make before the client's own logon takes over.
        {
            kqz::bench::ApiSession first("KQZOIMG");
            if (first.Logon(system.adminPassword().c_str()) != 0)
                return;
        }
        rec_.hwndOwner = win_.Owner();
        std::snprintf(rec_.szCaption, sizeof rec_.szCaption, "%s", "Client - Logon");
        std::snprintf(rec_.szUserID, sizeof rec_.szUserID, "%s", syskit::kAdmin);
        std::snprintf(rec_.szPassword, sizeof rec_.szPassword, "%s", system.adminPassword().c_str());
        std::snprintf(rec_.szServer, sizeof rec_.szServer, "%s", syskit::kLibrary);
        rec_.ulSessionType = 2;
        rec_.fLoadConfig = 1;
        win_.Run([&] {
            ULONG fl = FCF_TITLEBAR;
            HWND client = 0;
            frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "#1", "client", 0, 0, 0, &client);
            rec_.hwndOwner = client ? client : frame_;
            logon_ = Qx3Logon(&rec_);
        });
    }
    ~ClientLogon()
    {
        // The logon's windows (the viewer ring's among them) belong to the window
        // thread: they are ended there, as the client ends them on its own thread.
        win_.Run([&] {
            if (frame_)
                WinDestroyWindow(frame_);
            if (logon_ == 0 && rec_.hSession) {
                RCSTRUCT rc{};
                ZarUdiLogoff(rec_.hSession, nullptr, &rc);
                Qx3TermAuCnf(syskit::kAdmin);
            }
        });
    }
    bool ok() const { return logon_ == 0 && rec_.hSession != nullptr; }
    ULONG code() const { return logon_; }
    ULONG detail() const { return rec_.ulSecondaryRC; }
    SIMSESSION *session() const { return rec_.hSession; }
    HWND owner() const { return win_.Owner(); }

private:
    kqz::wtest::WindowThread win_;
    LOGONSTRUCT rec_{};
    HWND frame_ = 0;
    ULONG logon_ = 1;
};

HWND Control(HWND dialog, ULONG id)
{
    HWND c = 0;
    WinDrvControl(dialog, id, &c);
    return c;
}

bool Enabled(HWND dialog, ULONG id)
{
    WDRVINFO info{};
    WinDrvQueryWindow(Control(dialog, id), &info);
    return info.fEnabled;
}

std::string Text(HWND w)
{
    WDRVINFO info{};
    WinDrvQueryWindow(w, &info);
    return info.szText;
}

// Whether the folder holds n part files and no stem's placeholder (a name
// without an extension): the export thread's last item is done.
bool AllWritten(const fs::path &folder, size_t n)
{
    size_t parts = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find('.') == std::string::npos)
            return false;
        ++parts;
    }
    return !ec && parts == n;
}

// The export request for the items, through its dialog: the milliseconds
// from OK to the last file (*toEnd: to the request's end), or -1.
double ExportThroughThread(const ClientLogon &client, const std::vector<std::string> &items, const fs::path &drive,
                           const std::string &folder, double *toEnd, std::string *why)
{
    fs::create_directories(drive / folder);
    std::string ids;
    for (const std::string &i : items) {
        std::string padded = i;
        padded.resize(FM_ITEMID_SIZE, '\0');
        ids += padded;
    }
    ASYNCCTLSTRUCT a{};
    a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    a.hSync = client.owner();
    a.ulMsgId = kNotify;
    RCSTRUCT rc{};
    const int ended = g_ended.load();
    if (Qx3ExportItems(client.session(), static_cast<ULONG>(items.size()), ids.data(), &a, &rc) != 0) {
        *why = "Qx3ExportItems refused the request";
        return -1;
    }
    HWND dialog = 0;
    if (WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, kExportTitle, WDRV_VISIBLE_ONLY, 60000, &dialog) !=
        NO_ERROR) {
        *why = "the export dialog did not open";
        return -1;
    }
    const HWND field = Control(dialog, kIdPath);
    const std::string path = "C:\\" + folder + "\\";
    std::string keys = "{End}";
    for (size_t i = 0, n = Text(field).size(); i < n; ++i)
        keys += "{Back}";
    if (WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR ||
        WinDrvType(field, (keys + path).c_str()) != NO_ERROR || !WaitFor([&] { return Text(field) == path; }, 20000) ||
        !WaitFor([&] { return Enabled(dialog, kIdNotes) && Enabled(dialog, kIdOk); }, 20000)) {
        *why = "the target was not taken: " + Text(field);
        return -1;
    }
    const auto t = Clock::now();
    if (WinDrvClick(Control(dialog, kIdOk), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR) {
        *why = "OK was not pressed";
        return -1;
    }
    const fs::path target = drive / folder;
    // A look at the folder every 5 ms: reading a folder of a thousand
    // names more often would hold the folder against the thread's writes.
    if (!WaitFor([&] { return AllWritten(target, items.size()); }, kWaitMs, std::chrono::milliseconds(5))) {
        *why = "the export did not write every part file";
        return -1;
    }
    const double written = Ms(t);
    if (!WaitFor([&] { return g_ended.load() > ended; })) {
        *why = "the export request did not end";
        return -1;
    }
    *toEnd = Ms(t);
    for (const auto &e : fs::directory_iterator(target))
        if (fs::file_size(e.path()) != kPartBytes) {
            *why = "a part file is short: " + e.path().filename().string();
            return -1;
        }
    // The first item's files take its title's stem.
    g_namedStems = fs::exists(target / "Q0000B01.TXT");
    return written;
}

// Part 1 of each item opened, read whole and closed, its bytes written to a
// new file of the folder: the milliseconds, or -1.
double ReadEachPart(SIMSESSION *s, const std::vector<std::string> &items, const fs::path &folder, std::string *why)
{
    fs::create_directories(folder);
    std::vector<char> buffer(kPartBytes + 1);
    const auto t = Clock::now();
    for (size_t i = 0; i < items.size(); ++i) {
        OBJ o = PartOf(items[i], 1);
        RCSTRUCT rc{};
        if (ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, nullptr, &rc) != 0 || !rc.ulParam1) {
            *why = "ZarUdiOpenObject failed";
            return -1;
        }
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        RCSTRUCT rrc{};
        const LONG read = ZarUdiReadObject(s, acc, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr, &rrc);
        const size_t got = rrc.ulParam2;
        RCSTRUCT crc{};
        const LONG close = ZarUdiCloseObject(s, acc, 0, nullptr, &crc);
        if (read != 0 || close != 0 || got != kPartBytes) {
            *why = "ZarUdiReadObject or ZarUdiCloseObject failed";
            return -1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "P%05zu.TXT", i);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool wrote = fd >= 0 && ::write(fd, buffer.data(), got) == static_cast<ssize_t>(got);
        if (fd >= 0)
            ::close(fd);
        if (!wrote) {
            *why = "the part's file was not written";
            return -1;
        }
    }
    return Ms(t);
}

// Where the export thread's time goes: the library and file steps it takes
// for each item, timed one step at a time over all the items (the rest of
// the thread's time is its progress window's updates and its own work).
void ExportSteps(SIMSESSION *s, const std::vector<std::string> &items, const fs::path &drive, double thread)
{
    fs::create_directories(drive / "STEPS");
    std::vector<std::string> names(items.size());
    std::vector<char> buffer(64 * 1024);
    auto timed = [&](const std::function<bool(size_t)> &step) -> double {
        const auto t = Clock::now();
        for (size_t i = 0; i < items.size(); ++i)
            if (!step(i))
                return -1;
        return Ms(t);
    };
    const double name = timed([&](size_t i) {
        char n[EM_ITEMNAME_SIZE] = {};
        names[i] = EU_GetItemName(s, items[i].c_str(), EM_ITEMNAME_SIZE - 1, n) == 0 ? n : "";
        return !names[i].empty();
    });
    const double file = timed([&](size_t i) {
        char found[EM_FILENAME_SIZE] = {};
        return EM_GenerateUniqueFileName(0, 1, names[i].c_str(), 1, "C:\\STEPS\\", "", found) == 0 &&
               EU_DosDelete(0, found) == NO_ERROR;
    });
    const double toc = timed([&](size_t i) {
        std::string id = items[i];
        RCSTRUCT rc{};
        const LONG t = ZarUdiGetItemAffiliatedTOC(s, id.data(), 256, nullptr, &rc);
        if (rc.ulParam1)
            Free(s, rc.ulParam1);
        return t == 0;
    });
    const double copy = timed([&](size_t i) {
        OBJ o = PartOf(items[i], 1);
        RCSTRUCT rc{};
        if (ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ0, 2, 1, 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        RCSTRUCT nrc{};
        bool ok = Qx3GetObjectFileName(s, acc, nullptr, &nrc) == 0 && nrc.ulParam1;
        if (ok) {
            const std::string work = reinterpret_cast<const char *>(nrc.ulParam1);
            Free(s, nrc.ulParam1);
            const int in = ::open(work.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open((drive / "STEPS" / ("S" + std::to_string(i))).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ok = in >= 0 && out >= 0;
            for (ssize_t n = 0; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
                ok = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
            if (in >= 0)
                ::close(in);
            if (out >= 0)
                ::close(out);
        }
        RCSTRUCT crc{};
        return ZarUdiCloseObject(s, acc, 0, nullptr, &crc) == 0 && ok;
    });
    fs::remove_all(drive / "STEPS");
    if (name < 0 || file < 0 || toc < 0 || copy < 0) {
        std::printf("        the export's steps could not be timed\n");
        return;
    }
    std::printf("        the thread's steps for all items: the item's name %.1f, its file name %.1f, its parts' list "
                "%.1f, open, work file name, copy and close %.1f, the rest %.1f ms\n",
                name, file, toc, copy, thread - name - file - toc - copy);
}

void Export(syskit::System &system)
{
    std::printf("    (1) %ld documents with one 100 KB part each exported as part files\n", docs);
    if (std::string why; !NameItemsByTitle(system, &why)) {
        std::printf("        %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    ClientLogon client(system);
    if (!client.ok()) {
        std::printf("        the client did not log on (%lu, %lu)\n%s", static_cast<unsigned long>(client.code()),
                    static_cast<unsigned long>(client.detail()), system.Logs().c_str());
        return;
    }
    SIMSESSION *s = client.session();
    std::vector<std::string> items;
    const auto made = Clock::now();
    for (long i = 0; i < docs; ++i) {
        // Titles whose first five characters differ: each item's stem is
        // free at its first try, as for documents of varied names.
        char title[32];
        std::snprintf(title, sizeof title, "Q%04ld export", i);
        std::string bytes(kPartBytes, static_cast<char>('a' + i % 26));
        std::memcpy(bytes.data(), title, std::strlen(title));
        items.push_back(NewDocument(s, system, title, bytes));
        if (items.back().empty()) {
            std::printf("        document %ld was not stored\n%s", i, system.Logs().c_str());
            return;
        }
    }
    std::printf("        %ld documents stored in %.2f s\n", docs, Ms(made) / 1000);
    const fs::path drive = fs::path(system.root()) / "DRIVES" / "C";
    char tmp[] = "/tmp/kqzembench-XXXXXX";
    if (!mkdtemp(tmp)) {
        std::printf("        no folder for the part files\n");
        return;
    }
    std::vector<double> exported, ended, read;
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 2; ++k) {
            const bool viaThread = (k + run) % 2 == 0;
            std::string why;
            double toEnd = 0;
            const double ms = viaThread
                                  ? ExportThroughThread(client, items, drive, "EXP" + std::to_string(run), &toEnd, &why)
                                  : ReadEachPart(s, items, fs::path(tmp) / std::to_string(run), &why);
            if (ms < 0) {
                std::printf("        %s: %s\n%s", viaThread ? "the export" : "the public interface's read", why.c_str(),
                            system.Logs().c_str());
                fs::remove_all(tmp);
                return;
            }
            if (viaThread) {
                exported.push_back(ms);
                ended.push_back(toEnd);
                fs::remove_all(drive / ("EXP" + std::to_string(run)));
            } else {
                read.push_back(ms);
                fs::remove_all(fs::path(tmp) / std::to_string(run));
            }
        }
    }
    fs::remove_all(tmp);
    ExportSteps(s, items, drive, Median(exported));
    std::printf("        median of %d (the files' stems %s the titles)\n", kRuns, g_namedStems ? "from" : "not from");
    std::printf("        the export dialog's OK to the thread's last part file          %9.1f ms\n", Median(exported));
    std::printf("        the export dialog's OK to the request's end                    %9.1f ms\n", Median(ended));
    std::printf("        ZarUdiOpenObject, ZarUdiReadObject, each part to a file         %9.1f ms\n", Median(read));
    std::printf("        the export at %.2fx (goal within %.1fx: %s)\n", Median(exported) / Median(read), kExportGoal,
                kqz::bench::Met(Median(exported) <= kExportGoal * Median(read)));
}

// ---- (2) ----------------------------------------------------------------------

#ifdef KQZ_BENCH_RECEIVE
// A message as the receive thread holds it: its note's work file, and its
// attachment's name, work file (paths of the root) and the format given
// to it.
struct Received {
    std::string noteFile;
    kqz::mm::AttachmentNode attachment;
    kqz::mm::MessageRecord message{};
};

void Receive(syskit::System &system)
{
    std::printf("    (2) %ld received messages with one 100 KB attachment each stored as documents\n", messages);
    kqz::bench::ApiSession api("KQZOIMG");
    if (api.Logon(system.adminPassword().c_str()) != 0) {
        std::printf("        the session did not log on\n%s", system.Logs().c_str());
        return;
    }
    auto request = std::make_unique<kqz::mm::MailRequest>();
    request->session = api.handle();
    std::memcpy(request->userId, syskit::kAdmin, strnlen(syskit::kAdmin, sizeof request->userId - 1));
    request->indexClass = static_cast<USHORT>(system.indexClass().id);
    if (kqz::mm::PrepareReceiveAttributes(0, request.get()) != 0) {
        std::printf("        the class of received items was not read\n%s", system.Logs().c_str());
        return;
    }
    const USHORT title = static_cast<USHORT>(system.indexClass().attrs[syskit::kTitle]);
    for (auto &a : request->attrs)
        if (a.id == title)
            std::memcpy(a.value, "mail", 5);
    // One document per attachment, as the public interface's side makes it.
    request->folderPerMessage = false;
    request->addToBasket = false;
    const std::string work = "WORK/BENCHMAIL";
    const fs::path folder = fs::path(system.root()) / work;
    fs::create_directories(folder);
    std::vector<std::unique_ptr<Received>> inbox;
    std::vector<fs::path> paths, notes;
    for (long i = 0; i < messages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "M%05ld.TXT", i);
        std::string bytes(kPartBytes, static_cast<char>('a' + i % 26));
        std::memcpy(bytes.data(), name, std::strlen(name));
        paths.push_back(folder / name);
        std::ofstream(paths.back(), std::ios::binary) << bytes;
        auto r = std::make_unique<Received>();
        // Every message has its note, stored as the document's first part.
        char note[32];
        std::snprintf(note, sizeof note, "N%05ld.NTE", i);
        std::ofstream(folder / note, std::ios::binary) << "The note of message " << i << ".\n";
        r->noteFile = std::string("\\WORK\\BENCHMAIL\\") + note;
        r->message.noteFile = r->noteFile.data();
        notes.push_back(folder / note);
        std::snprintf(r->attachment.name, sizeof r->attachment.name, "%s", name);
        std::snprintf(r->attachment.workFile, sizeof r->attachment.workFile, "\\WORK\\BENCHMAIL\\%s", name);
        r->attachment.formatCode = kTextClass;
        r->attachment.formatSet = 1;
        r->message.attachCount = 1;
        r->message.attachments = &r->attachment;
        inbox.push_back(std::move(r));
    }
    auto throughReceive = [&](std::string *why) -> double {
        const auto t = Clock::now();
        for (auto &r : inbox) {
            std::string failed;
            if (const uint32_t code = kqz::mm::StoreReceivedMessage(request.get(), r->message, &failed); code != 0) {
                *why = "message " + std::string(r->attachment.name) + ": " + std::to_string(code) + " " + failed;
                return -1;
            }
        }
        return Ms(t);
    };
    auto readAll = [](const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The attachments alone; with withNote each note first, the attachment
    // as its document's second part, as the receive stores a message.
    auto direct = [&](bool withNote, std::string *why) -> double {
        const auto t = Clock::now();
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string bytes = readAll(paths[i]);
            const std::string first = withNote ? readAll(notes[i]) : bytes;
            const std::string id = NewDocument(api.handle(), system, "mail", first);
            bool ok = bytes.size() == kPartBytes && !id.empty();
            if (ok && withNote) {
                OBJ obj = PartOf(id, 2);
                RCSTRUCT rc{};
                ok = ZarUdiStoreNewObject(api.handle(), &obj, kTextClass, nullptr, bytes.data(),
                                          static_cast<ULONG>(bytes.size()), 0, kAffBase, nullptr, nullptr, &rc) == 0;
            }
            if (!ok) {
                *why = "the store of " + paths[i].filename().string();
                return -1;
            }
        }
        return Ms(t);
    };
    std::vector<double> received, stored, storedWithNote;
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 3; ++k) {
            const int side = (k + run) % 3;
            std::string why;
            const double ms = side == 0 ? throughReceive(&why) : direct(side == 2, &why);
            if (ms < 0) {
                std::printf("        %s failed: %s\n%s", side == 0 ? "the receive" : "the public interface's store",
                            why.c_str(), system.Logs().c_str());
                return;
            }
            (side == 0 ? received : side == 1 ? stored : storedWithNote).push_back(ms);
        }
    }
    std::printf("        median of %d\n", kRuns);
    std::printf("        the receive thread's store of each message                     %9.1f ms\n", Median(received));
    std::printf("        ZarUdiCreateItem, ZarUdiStoreNewObject of each file             %9.1f ms\n", Median(stored));
    std::printf("        the same with each note stored first (the attachment as part 2)  %9.1f ms\n",
                Median(storedWithNote));
    std::printf("        the receive at %.2fx of the stores with the notes\n",
                Median(received) / Median(storedWithNote));
    std::printf("        the receive at %.2fx (goal within %.1fx: %s)\n", Median(received) / Median(stored),
                kReceiveGoal, kqz::bench::Met(Median(received) <= kReceiveGoal * Median(stored)));
}
#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2)
        docs = std::max(1L, std::atol(argv[1]));
    if (argc >= 3)
        messages = std::max(1L, std::atol(argv[2]));
    if (argc > 3) {
        std::fprintf(stderr, "usage: kqz_bench_export_mail [DOCS [MESSAGES]]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the driver, as for a person
    std::printf("kqz_bench_export_mail: export and mail\n");
    std::printf("  SQLite\n");
    syskit::Options options;
    syskit::System system;
    if (!kqz::bench::StartSystemServing(system, options, "    "))
        return 1;
    Export(system);
#ifdef KQZ_BENCH_RECEIVE
    Receive(system);
#else
    std::printf("    (2) received messages stored as documents: the mail module's receive processing is not built\n");
#endif
    std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
    return 0;
}
