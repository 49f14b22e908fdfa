// The print thread against the kit's library, through the module's own
// environment (the public interface, the text routines, the client's
// strings): a document's index data, notes and history pages and its own
// pages, read whole from the library, are what the print working set holds
// when the print is made. Only the printer and the message boxes are the
// test's: the printer keeps what it was handed.
#include "fakelib.h"

#include "kqzaucf.h"
#include "printprof.h"
#include "kqzfmhist.h"
#include "kqzfmobj.h"
#include "syslogon.h"

#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace kqz::syskit {
namespace {

using namespace kqz::pmtest;

constexpr USHORT kLogonNumber = 25082;
// The event code the other client tests write their events with.
constexpr SHORT kEventCode = 500;

// A program's standard output (the poppler tools').
std::string Output(const std::string &command)
{
    // An empty string comes back both when the pipe cannot be opened and when the command prints
    // nothing, so callers must judge the text, as PdfPages does with its -1.
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    // fread returns 0 at the end of the output, which ends the loop; a short last block is
    // appended with its real length.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Reads the count from the line pdfinfo labels "Pages:". The label is six characters long and atoi
// skips the blanks after it, so "Pages:   4" gives 4. Without the label, as for a missing file,
// the result is -1, which no expected count can equal.
int PdfPages(const std::string &pdf)
{
    const std::string info = Output("pdfinfo '" + pdf + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The same number as first and last page limits pdftotext to one page, counted from 1, and the
// lone "-" sends the text to standard output, where Output collects it.
std::string PdfPageText(const std::string &pdf, int page)
{
    const std::string n = std::to_string(page);
    return Output("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' - 2>/dev/null");
}

// The module's environment with the test's printer and boxes in place.
class LibraryEnv : public PrintEnv {
public:
    // Both members are references: the reader passed in must outlive this object, and the module's
    // environment is the one that does the forwarded work.
    explicit LibraryEnv(const WsReader &ws) : ws_(ws), m_(ModuleEnv()) {}
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, size_t>> annotations;
    std::string separator;
    // Show appends to this list and to inserts together, so the same index in both belongs to one
    // message. Neither is emptied between prints; a test that prints again after a message clears
    // what it compares.
    std::vector<USHORT> shown;
    std::vector<std::vector<std::string>> inserts;
    bool printed = false;
    // Whether the print goes on to the image services' printer; the PDF it wrote.
    bool realPrinter = false;
    // Null until Printing() has looked the entry up; Print then leaves pdf empty instead of
    // calling it.
    PFNSIMPRTQUERYLASTOUTPUT queryLast = nullptr;
    std::string pdf;

    // From here on the calls go to the module's environment unchanged, so what the print thread
    // reads comes from the library. Show and Print are the two that do something of their own.
    USHORT Decompose(PMDATA &pm, ULONG k, ULONG e) override { return m_.Decompose(pm, k, e); }
    USHORT Snapshot(PMDATA &pm, const OUTPUTITEM &i, ASCIISNAPSHOT **pp) override { return m_.Snapshot(pm, i, pp); }
    void FreeSnapshot(PMDATA &pm, ASCIISNAPSHOT **pp) override { m_.FreeSnapshot(pm, pp); }
    ULONG PartList(PMDATA &pm, const char *id, USHORT t, std::vector<AFFTOCENTRYSTRUCT> &o) override
    {
        return m_.PartList(pm, id, t, o);
    }
    ULONG ReadPart(PMDATA &pm, const char *id, const AFFTOCENTRYSTRUCT &e, std::string &b, const char **c) override
    {
        return m_.ReadPart(pm, id, e, b, c);
    }
    ULONG History(PMDATA &pm, const char *id, bool cur, std::vector<std::string> &ev) override
    {
        return m_.History(pm, id, cur, ev);
    }
    ULONG UserId(PMDATA &pm, std::string &u) override { return m_.UserId(pm, u); }
    ULONG DateTime(std::string &d, std::string &t) override { return m_.DateTime(d, t); }
    std::string NationalTimestamp(const std::string &s) override { return m_.NationalTimestamp(s); }
    USHORT WrapNote(PMDATA &pm, const std::string &n, std::string &w) override { return m_.WrapNote(pm, n, w); }
    USHORT FolderToc(PMDATA &pm, const OUTPUTITEM &i, const ASCIISNAPSHOT *s, ULONG ws, std::vector<ULONG> &p) override
    {
        return m_.FolderToc(pm, i, s, ws, p);
    }
    bool Text(PMDATA &pm, ULONG id, std::string &o, const std::vector<std::string> &in) override
    {
        return m_.Text(pm, id, o, in);
    }
    // Answers at once with 1 and opens no box. A real box would hold up the print thread, and
    // Print in the fixture joins that thread without answering anything.
    USHORT Show(PMDATA &, USHORT, USHORT msg, const std::vector<std::string> &in) override
    {
        shown.push_back(msg);
        inserts.push_back(in);
        return 1;
    }
    ULONG Print(PMDATA &pm, ULONG hWs, ULONG hSeparator, ULONG flags) override
    {
        // Set before anything else, so a test can tell a print that was asked for from one that
        // ended earlier.
        printed = true;
        // The working set is captured before the call is passed on, so the pages are on record
        // even when the real printer then refuses them.
        ws_.Capture(hWs, pages, annotations);
        separator = hSeparator ? ws_.Describe(hSeparator) : std::string();
        if (!realPrinter)
            return 0;
        // The printer's own result goes back to the print thread; the query for the file name
        // below affects nothing but pdf.
        const ULONG r = m_.Print(pm, hWs, hSeparator, flags);
        char buf[1024] = "";
        Rc rc;
        pdf = queryLast && queryLast(buf, sizeof buf, &rc) == 0 ? buf : "";
        return r;
    }
    std::string Printer(PMDATA &pm) override { return m_.Printer(pm); }
    void Log(int l, ULONG msg, ULONG rc, const char *call) override { m_.Log(l, msg, rc, call); }
    bool Granted(const char *p, USHORT n) override { return m_.Granted(p, n); }
    void FreeOutputList(PMDATA &pm) override { m_.FreeOutputList(pm); }
    void RemoveFromTaskList(HWND hwnd) override { m_.RemoveFromTaskList(hwnd); }

private:
    const WsReader &ws_;
    PrintEnv &m_;
};

// One logged-on session with the module's configuration, the image services and a manager window
// for each test. The usual course is Document() to fill the library, then Print() to run the print
// thread over it, then a look at what env recorded.
class PrintFromLibrary : public LoggedOnSystemTest {
protected:
    PrintFromLibrary() : LoggedOnSystemTest("KQZOPM") {}
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A fatal failure or a skip in the base class just returns from its SetUp, so it has to be
        // asked for here before the session is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        // A configuration that is already initialised serves as well as a fresh one.
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
        // Set after the check above, so TearDown ends the configuration when this SetUp got that
        // far and not otherwise.
        cnf_ = true;
        ASSERT_NO_FATAL_FAILURE(ws.Load());
        // Made before Printing(), which stores an entry point in env->queryLast.
        env = std::make_unique<LibraryEnv>(ws);
        ASSERT_NO_FATAL_FAILURE(Printing());
        SetPrintEnv(env.get());
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "PrintLibraryTestMgr", ManagerProc, 0, 0);
        // An object window, never shown, that belongs to the test's own thread. The print thread's
        // closing message waits in this thread's queue until Print() collects it.
        mgr = WinCreateWindow(HWND_OBJECT, "PrintLibraryTestMgr", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The print thread's environment is withdrawn first, because env is destroyed with the
        // fixture and the pointer would outlive it.
        SetPrintEnv(nullptr);
        if (mgr)
            WinDestroyWindow(mgr);
        // The queue goes after the window that receives through it. Both handles are tested
        // because SetUp may have returned before making them.
        if (hmq)
            WinDestroyMsgQueue(hmq);
        if (cnf_)
            Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }
    // The image services started for the root, a PDF profile and one naming a printer
    // that the print system does not list.
    void Printing()
    {
        const std::string root = system_.root();
        char fail[256] = {};
        HMODULE env0 = 0, prt = 0;
        // Both modules must be loaded before their entries can be looked up; on failure the
        // message shows what the loader wrote into fail.
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env0), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_PRT_MODULE, &prt), NO_ERROR) << fail;
        PFNSIMOPSINITENV init = nullptr;
        WsReader::Entry(env0, SIM_ENTRY_INITENV, init);
        WsReader::Entry(prt, SIM_ENTRY_PRTQUERYLAST, env->queryLast);
        Rc rc;
        ASSERT_EQ(init(0, 0, (root + "/WORK").c_str(), (root + "/DLL").c_str(), "KQZOFI", "KQZOFO", nullptr, &rc), 0u);
        // The PDF profile names this directory as its target, so the number of files in it is the
        // number of PDFs made.
        prints = root + "/prints";
        std::filesystem::create_directories(prints);
        const std::string folder = root + "/IMAGING/PRINTPROF";
        std::filesystem::create_directories(folder);
        // create_directories leaves the mode to the process's umask; these calls set it exactly,
        // for the owner alone.
        chmod((root + "/IMAGING").c_str(), 0700);
        chmod(folder.c_str(), 0700);
        kqz::print::Profile pdf;
        pdf.target = prints;
        // The file's name is the profile's name, the very string Print() puts into szProfileName.
        std::ofstream(folder + "/PDF A4", std::ios::binary) << kqz::print::Encode(pdf);
        kqz::print::Profile desk;
        desk.destination = kqz::print::Destination::Printer;
        desk.target = "No Such Printer 9";
        std::ofstream(folder + "/Front Desk", std::ios::binary) << kqz::print::Encode(desk);
    }
    // Counts the directory's entries of whatever kind, so a leftover or partial file would show up
    // as well.
    size_t Prints() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(prints))
            ++n;
        return n;
    }
    // A document of three pages in two parts, with a note and a history event.
    std::string Document()
    {
        const Created doc = CreateItem(PMTEXT_TYPE_DOCUMENT, Class(), {Value(Attr(kTitle), "Invoice 77")});
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The tests therefore check HasFailure() before they print.
        EXPECT_EQ(doc.r, 0) << system_.Logs();
        // The page marks run on across the parts: two pages from 1 give P1 and P2 here, and one
        // page from 3 gives P3 in the next part. The tests can then tell the order of the parts
        // from the marks.
        Store(doc.id, 1, TiffPages(1, 2), SIMWS_CLASS_TIFF, FM_AFF_CONTENT);
        Store(doc.id, 2, TiffPages(3, 1), SIMWS_CLASS_TIFF, FM_AFF_CONTENT);
        Store(doc.id, 3, "Call the customer", 0, kPartNote);
        RCSTRUCT rc{};
        std::string id = doc.id;
        // Arrays, and a copy of the id above, because the call takes pointers to writable text.
        char event[] = "Printed for the file", place[] = "TEST";
        EXPECT_EQ(Qx3WriteHistoryEvent(h, id.data(), kEventCode, event, place, nullptr, &rc), 0) << system_.Logs();
        return doc.id;
    }
    OBJ Part(const std::string &item, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        // The length is bounded by the field, so a longer id would be cut and still end in a zero
        // byte.
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
        return o;
    }
    void Store(const std::string &item, ULONG part, const std::string &bytes, ULONG cls, ULONG affiliation)
    {
        OBJ o = Part(item, part);
        RCSTRUCT rc{};
        // A failure leaves Store but not its caller, which goes on with the next part;
        // HasFailure() in the test is what stops it.
        ASSERT_EQ(ZarUdiStoreNewObject(h, &o, cls, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0,
                                       affiliation, nullptr, nullptr, &rc),
                  0)
            << system_.Logs();
    }
    // Prints the selection as the print manager starts the thread; true when it ended so.
    bool Print(const std::string &item, const char *profile = "PDF A4", USHORT first = 0, USHORT last = 0)
    {
        auto pm = std::make_unique<PMDATA>();
        // One slot filled with zero bytes. At most one byte less than the slot is copied, so the
        // id stays terminated.
        std::string selection(PMTEXT_ITEMID_SIZE, '\0');
        std::memcpy(selection.data(), item.data(), std::min<size_t>(item.size(), PMTEXT_ITEMID_SIZE - 1));
        pm->hSession = h;
        // Points into a local string, which is enough because the thread is joined before this
        // function returns.
        pm->pItemList = selection.data();
        pm->usItemCount = 1;
        pm->sDocCount = 1;
        pm->sRequestKind = PM_KIND_ITEMS;
        pm->sPageChoice = PM_PAGES_ALL;
        pm->sHistoryChoice = 2;
        pm->hwndMgr = mgr;
        pm->fImages = pm->fIndexData = pm->fNotes = pm->fHistory = 1;
        std::snprintf(pm->szProfileName, sizeof pm->szProfileName, "%s", profile);
        // Either bound being nonzero makes it a range; 0 and 0, the defaults, leave the choice at
        // all pages.
        if (first || last) {
            pm->sPageChoice = PM_PAGES_RANGE;
            pm->usFirstPage = first;
            pm->usLastPage = last;
        }
        EXPECT_EQ(DosCreateEventSem(nullptr, &pm->hevStop, 0, TRUE), NO_ERROR);
        // Raised before the thread exists, so finding 0 at the end means that the thread cleared
        // it.
        pm->fPrinting = 1;
        // A thread of its own, as in the product, but joined at once: the results are read when
        // nothing else is writing them.
        std::thread t([&] { PrintThread(pm.get()); });
        t.join();
        DosCloseEventSem(pm->hevStop);
        int done = 0;
        QMSG q{};
        // Nothing dispatches messages while the thread runs, so they are still queued here.
        // Emptying the queue also keeps this print's message from being counted for the next one.
        while (WinPeekMsg(hab, &q, mgr, 0, 0, PM_REMOVE))
            done += q.msg == WM_PM_PRINTDONE;
        // Exactly one closing message is required: none or two both count as a failed print.
        return done == 1 && pm->fPrinting == 0;
    }

    // Declared before env, which keeps a reference to it; members are destroyed in reverse order,
    // so the reader goes last.
    WsReader ws;
    std::unique_ptr<LibraryEnv> env;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND mgr = 0;
    bool cnf_ = false;
    std::string prints;
};

TEST_P(PrintFromLibrary, ADocumentPrintsItsTextPagesAndItsPartsPagesInOrder)
{
    const std::string doc = Document();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Print(doc));
    // The text after the check is evaluated only when the check fails, so shown[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(env->shown.empty()) << env->shown.size() << " messages, the first " << env->shown[0];
    ASSERT_TRUE(env->printed);
    // Three pages of the document and at least one of text. It is fatal because the next line
    // steps back three from the end.
    ASSERT_GE(env->pages.size(), 4u);
    const std::vector<std::string> tail(env->pages.end() - 3, env->pages.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"P1", "P2", "P3"})) << "both parts' pages, in part order";
    const std::string &index = env->pages[0];
    EXPECT_NE(index.find("Title\r\nInvoice 77\r\n\r\n"), std::string::npos) << index;
    // Searched for over the whole print, as the test does not fix which text page carries the note
    // or the event.
    bool note = false, history = false;
    for (const std::string &p : env->pages) {
        note = note || p.find("Call the customer") != std::string::npos;
        history = history || p.find("Printed for the file") != std::string::npos;
    }
    EXPECT_TRUE(note) << "the note read whole from the library";
    EXPECT_TRUE(history) << "the history event listed";
    // The separator shows the user in capitals, so the logon name is raised before it is looked
    // for.
    std::string user = kAdmin;
    for (char &c : user)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(env->separator.find(user), std::string::npos) << "the user on the separator: " << env->separator;
    EXPECT_NE(env->separator.find("PDF A4"), std::string::npos);
}

TEST_P(PrintFromLibrary, PrintsIntoAPdfThroughTheProfileWithTheRangeAsked)
{
    const std::string doc = Document();
    ASSERT_FALSE(HasFailure());
    env->realPrinter = true;
    struct Case {
        const char *what;
        USHORT first, last;
        // How many of the document's three pages the range leaves: 2 to 3 gives two. With one
        // separator and three text pages the PDFs have 1 + 3 + 3 = 7 and 1 + 3 + 2 = 6 pages, so
        // the range does not touch the text pages.
        int ownPages;
    } cases[] = {{"all pages", 0, 0, 3}, {"pages 2 to 3", 2, 3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that the first case's file name cannot pass for the second's.
        env->pdf.clear();
        ASSERT_TRUE(Print(doc, "PDF A4", c.first, c.last));
        EXPECT_TRUE(env->shown.empty());
        ASSERT_FALSE(env->pdf.empty()) << "a PDF was written";
        // The separator, the index data, note and history pages, then the document's own.
        EXPECT_EQ(PdfPages(env->pdf), 1 + 3 + c.ownPages);
        const std::string first = PdfPageText(env->pdf, 1);
        EXPECT_NE(first.find("PDF A4"), std::string::npos) << first;
        const std::string index = PdfPageText(env->pdf, 2);
        EXPECT_NE(index.find("Invoice 77"), std::string::npos) << index;
        EXPECT_NE(PdfPageText(env->pdf, 3).find("Call the customer"), std::string::npos);
    }
    // Two prints leave two files: the second did not overwrite the first.
    EXPECT_EQ(Prints(), 2u);
}

TEST_P(PrintFromLibrary, AMissingPrinterIsNamedWithItsProfileAndNothingIsMade)
{
    const std::string doc = Document();
    ASSERT_FALSE(HasFailure());
    env->realPrinter = true;
    // The print still ends in the ordinary way, with its closing message and the flag cleared; the
    // failure shows in the message box alone.
    ASSERT_TRUE(Print(doc, "Front Desk"));
    EXPECT_EQ(env->shown, (std::vector<USHORT>{kMsgNoPrinter})) << "that message alone";
    ASSERT_EQ(env->inserts.size(), 1u);
    // The profile comes first and the printer second, which is the order the message's inserts
    // need.
    EXPECT_EQ(env->inserts[0], (std::vector<std::string>{"Front Desk", "No Such Printer 9"}));
    EXPECT_EQ(Prints(), 0u) << "no file anywhere";
    // Cleared so that the check after the second print sees that print's messages alone.
    env->shown.clear();
    ASSERT_TRUE(Print(doc, "PDF A4"));
    EXPECT_TRUE(env->shown.empty()) << "a later print works";
    EXPECT_EQ(Prints(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kit, PrintFromLibrary, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
