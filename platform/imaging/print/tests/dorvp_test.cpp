/*
 * The print module as its callers use it: loaded by name, working sets built
 * through the working-set module, prints into PDF folders read back with
 * poppler-utils (pdfinfo, pdftotext, pdftoppm), profiles as files of a fresh
 * root, and the profile dialog driven as a person would through the window
 * layer's test driver.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drvcheck.h"
#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_prt.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "printprof.h"
#include "tiffmake.h"
#include "wscalls.h"

using kqz::drvkit::Choose, kqz::drvkit::Control;

namespace {

namespace print = kqz::print;
namespace pages = kqz::pages;
namespace fs = std::filesystem;

// Exercises the print module from outside, by entry points looked up in the loaded module, and
// judges it by what it leaves on disk. Each test starts from a fresh root in which PrintModule
// loads the module, starts the environment and makes a folder for PDFs. A print test then writes
// profile files, builds a working set with Text and Load, prints it through Print, and reads the
// file named by LastPdf with poppler's tools. The dialog test runs the module's blocking call on a
// second thread while it finds and fills in the window itself.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 99} {}
    unsigned char rest[64] = {};
};

// A program's standard output (the poppler tools').
std::string Output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Names of printed files hold spaces, as in PDF A4 with its time stamp; unquoted, the shell would
// split the path into several arguments.
std::string Quoted(const std::string &s)
{
    return "'" + s + "'"; // the tests' paths hold no quote
}

// Fixture with three sets of helpers: profile files written and read directly on disk, working
// sets built and printed through the modules' calls, and the dialog. Writing the files directly
// lets a test plant bytes and names that the module itself would refuse.
class PrintModule : public FreshRoot, public WsCalls {
protected:
    void SetUp() override
    {
        // offscreen was set during static initialisation, before a test could start Qt, which
        // reads the variable when its application object is made.
        ASSERT_TRUE(offscreen);
        FreshRoot::SetUp();
        char fail[256];
        HMODULE prt = 0;
        LoadCalls();
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_PRT_MODULE, &prt), NO_ERROR) << fail;
        Entry(prt, SIM_ENTRY_PRTQUERYPOP, queryPop);
        Entry(prt, SIM_ENTRY_PRTCREATEPOP, createPop);
        Entry(prt, SIM_ENTRY_PRTADJUSTPOP, adjustPop);
        Entry(prt, SIM_ENTRY_PRTCOPYPOP, copyPop);
        Entry(prt, SIM_ENTRY_PRTRENAMEPOP, renamePop);
        Entry(prt, SIM_ENTRY_PRTDELETEPOP, deletePop);
        Entry(prt, SIM_ENTRY_PRTPRINTOBJ, printObj);
        Entry(prt, SIM_ENTRY_PRTQUERYDEST, queryDest);
        Entry(prt, SIM_ENTRY_PRTQUERYLAST, queryLast);
        Entry(env, SIM_ENTRY_INITENV, initEnv);
        Rc rc;
        ASSERT_EQ(initEnv(0, 0, (root + "/WORK").c_str(), (root + "/DLL").c_str(), "KQZOFI", "KQZOFO", nullptr, &rc),
                  0u);
        profiles = root + "/IMAGING/PRINTPROF";
        out = root + "/prints";
        // The print folder is made here since NewPdf refuses one that is missing. The profile
        // folder is not: ProfileFilesAndTheirNames checks that the module makes it.
        fs::create_directories(out);
    }

    void WriteProfile(const std::string &name, const std::string &bytes)
    {
        fs::create_directories(profiles);
        // create_directories leaves the mode to the umask, and with 002 both folders would be
        // writable by the group, which ProfileFolder refuses. So the modes are set outright.
        chmod((root + "/IMAGING").c_str(), 0700);
        chmod(profiles.c_str(), 0700);
        std::ofstream(profiles + "/" + name, std::ios::binary) << bytes;
    }
    // Sets the target alone and leaves the rest at the defaults of Profile, whose destination the
    // tests expect to be a PDF folder (NothingPrintedAndWhy reads it back).
    void PdfProfile(const std::string &name)
    {
        print::Profile p;
        p.target = out;
        WriteProfile(name, print::Encode(p));
    }
    // Copies the entries out and gives the block back through freeMem, so the callers hold nothing
    // of the module's memory. If the call leaves n and list at zero, the result is empty.
    std::vector<SIMPRTPOPENTRY> Listed(ULONG expect = 0)
    {
        ULONG n = 0;
        void *list = nullptr;
        Rc rc;
        EXPECT_EQ(queryPop(&n, &list, 0, &rc), expect);
        std::vector<SIMPRTPOPENTRY> v;
        for (ULONG i = 0; i < n; ++i)
            v.push_back(static_cast<SIMPRTPOPENTRY *>(list)[i]);
        if (list)
            freeMem(list, &rc);
        return v;
    }

    // ---- working sets ----
    ULONG NewSet()
    {
        ULONG set = 0;
        Rc rc;
        EXPECT_EQ(create(0, 0, 0, &set, &rc), 0u);
        return set;
    }
    // Loads bytes of a class: appended to target, or standing alone (target 0): the new
    // document, or the new set for one standing alone.
    ULONG Load(ULONG contentClass, const std::string &bytes, ULONG target)
    {
        // The block wants a pointer to writable bytes, hence the cast; it points into bytes, which
        // has to live until load returns.
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        ULONG made = 0;
        Rc rc;
        EXPECT_EQ(load(SIMWS_LOAD_OBJECT, contentClass, target ? SIMWS_WHERE_APPEND : SIMWS_WHERE_ALONE, target,
                       nullptr, SIMWS_SRC_MEMORY, &mem, &made, nullptr, &rc),
                  0u);
        return made;
    }
    // A text page as the print thread loads one: the text with its closing zero.
    ULONG Text(const std::string &text, ULONG target)
    {
        // size() + 1 takes in the zero that c_str() ends with: "ab" is loaded as three bytes.
        // TextLines cuts a text at its first zero.
        return Load(SIMPRT_TEXT_CLASS, std::string(text.c_str(), text.size() + 1), target);
    }
    ULONG PageOf(ULONG set, ULONG i)
    {
        ULONG page = 0;
        Rc rc;
        EXPECT_EQ(find(0, SIMWS_FIND_PAGE, set, i, set, &page, &rc), 0u);
        return page;
    }
    void Hide(ULONG page)
    {
        Rc rc;
        ASSERT_EQ(set(page, SIMWS_SET_STATE, SIMWS_VALUE(SIMWS_STATE_HIDDEN), &rc), 0u);
    }
    ULONG Print(const std::string &profile, ULONG set, ULONG separator = 0, ULONG flags = 0)
    {
        Rc rc;
        const ULONG code = printObj(profile.c_str(), set, 0, separator, flags, 0, &rc);
        // Holds for refusals too: the record has to carry the same code that the call returns,
        // whichever test prints through this helper.
        EXPECT_EQ(rc.ulRC, code);
        return code;
    }
    std::string LastPdf()
    {
        char buf[1024] = "";
        Rc rc;
        return queryLast(buf, sizeof buf, &rc) == 0 ? buf : "";
    }
    std::vector<fs::path> Pdfs()
    {
        std::vector<fs::path> v;
        for (const auto &e : fs::directory_iterator(out))
            v.push_back(e.path());
        return v;
    }
    int PageCount(const std::string &pdf)
    {
        const std::string info = Output("pdfinfo " + Quoted(pdf) + " 2>/dev/null");
        const size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }
    std::string PageText(const std::string &pdf, int page)
    {
        const std::string n = std::to_string(page);
        // -f and -l with the same number pick one page, counted from 1; -layout keeps the text's
        // lines apart as they stand on the sheet.
        return Output("pdftotext -layout -f " + n + " -l " + n + " " + Quoted(pdf) + " - 2>/dev/null");
    }
    // The share of dark pixels of a page rendered at 20 dpi in grey.
    double Darkness(const std::string &pdf, int page)
    {
        const std::string n = std::to_string(page);
        const std::string pgm =
            Output("pdftoppm -gray -r 20 -f " + n + " -l " + n + " " + Quoted(pdf) + " 2>/dev/null");
        std::istringstream in(pgm);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        // One white-space character ends the PGM header; it is taken here so that the loop starts
        // at the first sample byte.
        in.get();
        if (magic != "P5" || w <= 0 || h <= 0)
            return -1;
        size_t dark = 0;
        // A sample runs from 0, black, to 255, white; below 128 counts as dark. At 20 dpi an A4
        // sheet is about 165 x 234 samples.
        for (int i = 0; i < w * h; ++i)
            dark += static_cast<unsigned char>(in.get()) < 128;
        return static_cast<double>(dark) / (w * h);
    }

    // ---- the dialog ----
    std::future<ULONG> OnThread(std::function<ULONG()> fn)
    {
        // The window calls need a message queue on the thread that makes them, so it is made and
        // destroyed there. fn is copied into the task because OnThread returns while the task
        // runs.
        return std::async(std::launch::async, [fn] {
            HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 50);
            const ULONG r = fn();
            WinDestroyMsgQueue(hmq);
            return r;
        });
    }
    HWND Dialog()
    {
        // Looks again after each 20 ms for up to about ten seconds, since the other thread opens
        // the window in its own time.
        for (int waited = 0; waited < 10000; waited += 20) {
            HWND dlg = 0;
            if (WinDrvFindWindow(HWND_DESKTOP, nullptr, SIMPRT_DLG_PROFILE, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) ==
                    NO_ERROR &&
                dlg != lastDialog_)
                return lastDialog_ = dlg;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no profile dialog";
        return 0;
    }
    WDRVINFO Info(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(dlg, id), &info);
        return info;
    }
    // The dialog call on a thread of its own, as the profile container makes it.
    std::future<ULONG> Dialogue(PFNSIMPRTADJUSTPOP call, const char *name, char **answered)
    {
        // Copies the pointers, not what they point to: name and answered have to stay valid until
        // the future is ready, and *answered is to be read after get().
        return OnThread([=] {
            Rc rc;
            return call(name, answered, 0, &rc);
        });
    }
    print::Read Stored(const std::string &name)
    {
        std::ifstream in(profiles + "/" + name, std::ios::binary);
        return print::Decode(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void Press(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }

    PFNSIMPRTQUERYPOP queryPop = nullptr;
    PFNSIMPRTCREATEPOP createPop = nullptr;
    PFNSIMPRTADJUSTPOP adjustPop = nullptr;
    PFNSIMPRTCOPYPOP copyPop = nullptr;
    PFNSIMPRTRENAMEPOP renamePop = nullptr;
    PFNSIMPRTDELETEPOP deletePop = nullptr;
    PFNSIMPRTPRINTOBJECT printObj = nullptr;
    PFNSIMPRTQUERYDESTINATION queryDest = nullptr;
    PFNSIMPRTQUERYLASTOUTPUT queryLast = nullptr;
    PFNSIMOPSINITENV initEnv = nullptr;
    std::string profiles, out;

private:
    // The dialog found last. A dialog just answered may still be visible when the next is looked
    // for, so Dialog passes over this handle and waits for another window.
    HWND lastDialog_ = 0;
};

// A grey page of eight bits a sample, compressed with LZW.
kqz::pagestest::PageSpec GreyPage(uint32_t width, uint32_t height, uint32_t seed)
{
    kqz::pagestest::PageSpec grey;
    grey.width = width;
    grey.height = height;
    grey.seed = seed;
    grey.bitsPerSample = 8;
    grey.compression = COMPRESSION_LZW;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    return grey;
}

// A bilevel page that is mostly black, and a grey one, as a scanned document holds them.
std::string TwoPages()
{
    kqz::pagestest::PageSpec black;
    black.width = 400;
    black.height = 300;
    black.seed = 1;
    return kqz::pagestest::MakeTiff({black, GreyPage(400, 300, 1)});
}

TEST_F(PrintModule, PrintsEveryPageThatIsNotHiddenIntoAPdf)
{
    PdfProfile("PDF A4");
    const ULONG separator = Text("Print request\r\n\r\nCustomer 17\r\n", 0);
    const ULONG set = NewSet();
    Text("\r\nIndex data of Invoice 4711\r\n\r\nAmount\r\n120.50\r\n", set);
    Load(1, TwoPages(), set);
    Text("A page the person hid\r\n", set);
    // Text page, two image pages, text page: the pages count from 0 across the set's documents, so
    // the last one is page 3.
    Hide(PageOf(set, 3));
    ASSERT_EQ(Print("PDF A4", set, separator), 0u);

    const std::vector<fs::path> written = Pdfs();
    ASSERT_EQ(written.size(), 1u);
    const std::string pdf = written[0].string();
    EXPECT_EQ(LastPdf(), pdf);
    // rfind at position 0 tests for a prefix: the file name starts with the profile's name and a
    // blank, and a time stamp follows.
    EXPECT_EQ(written[0].filename().string().rfind("PDF A4 ", 0), 0u) << "named after the request: " << pdf;
    EXPECT_EQ(written[0].extension(), ".pdf");
    struct stat st {};
    ASSERT_EQ(stat(pdf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(PageCount(pdf), 4) << "separator, text page, two image pages; the hidden page left out";
    EXPECT_NE(PageText(pdf, 1).find("Customer 17"), std::string::npos);
    const std::string index = PageText(pdf, 2);
    EXPECT_NE(index.find("Index data of Invoice 4711"), std::string::npos) << index;
    EXPECT_LT(index.find("Amount"), index.find("120.50")) << "the line breaks stand";
    EXPECT_EQ(index.find("Amount 120.50"), std::string::npos) << "two lines, not one";
    // A mostly black picture over the paper's width darkens far more than a twentieth of the
    // sheet, a few lines of text far less.
    EXPECT_GT(Darkness(pdf, 3), 0.05) << "the image page is drawn";
    EXPECT_LT(Darkness(pdf, 2), 0.05);
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(PageText(pdf, page).find("person hid"), std::string::npos) << page;

    // A second print of the same request in the same second takes a name of its own; its
    // separator given as the document, no separator at all.
    ULONG separatorDoc = 0;
    Rc rc;
    // Load gave back the set the separator stands in; the parent of its page is the document
    // itself, the second kind of handle that Print takes.
    ASSERT_EQ(query(PageOf(separator, 0), 0, SIMWS_Q_PARENT, &separatorDoc, &rc), 0u);
    const struct {
        ULONG separator;
        int pages;
    } again[] = {{separatorDoc, 4}, {0, 3}};
    for (const auto &c : again) {
        ASSERT_EQ(Print("PDF A4", set, c.separator), 0u);
        EXPECT_NE(LastPdf(), pdf);
        EXPECT_EQ(PageCount(LastPdf()), c.pages) << c.separator;
    }
    EXPECT_EQ(Pdfs().size(), 3u);
}

// A link put at the name a print would take is never written through: the print takes the
// next name.
TEST_F(PrintModule, APdfNeverGoesThroughALink)
{
    PdfProfile("PDF A4");
    const std::string victim = root + "/victim";
    std::ofstream(victim) << "kept";
    const std::time_t now = std::time(nullptr);
    // The name carries the second of the print, which is not known yet, so links are laid for this
    // second and the two after it.
    for (std::time_t t = now; t <= now + 2; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        // Same form as the module's own names, in local time; a change of that form has to be made
        // here too, or the print would miss the links.
        fs::create_symlink(victim, out + "/PDF A4 " + stamp + ".pdf");
    }
    const ULONG set = NewSet();
    Text("a page\r\n", set);
    ASSERT_EQ(Print("PDF A4", set), 0u);
    EXPECT_FALSE(fs::is_symlink(LastPdf())) << LastPdf();
    // The suffix shows that the first name was met as taken, so the print did come upon a link.
    EXPECT_NE(LastPdf().find(" (2).pdf"), std::string::npos) << LastPdf();
    EXPECT_EQ(PageCount(LastPdf()), 1);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(PrintModule, LongTextGoesOnToFurtherSheets)
{
    PdfProfile("PDF A4");
    std::string text;
    // An A4 sheet is 842 points high, so 150 lines of 10-point text cannot fit on one. The number
    // of sheets hangs on the font's line height and is left open.
    for (int i = 1; i <= 150; ++i)
        text += "Line " + std::to_string(i) + "\r\n";
    const ULONG set = NewSet();
    Text(text, set);
    ASSERT_EQ(Print("PDF A4", set), 0u);
    const int sheets = PageCount(LastPdf());
    EXPECT_GE(sheets, 2);
    EXPECT_NE(PageText(LastPdf(), 1).find("Line 1\n"), std::string::npos);
    EXPECT_NE(PageText(LastPdf(), sheets).find("Line 150"), std::string::npos);
}

TEST_F(PrintModule, SheetsOfTheProfilesPaper)
{
    const ULONG set = NewSet();
    Text("one sheet\r\n", set);
    // A point is 1/72 inch: Letter is 8.5 x 11 inches, so 612 x 792, and landscape turns it to 792
    // x 612.
    const struct {
        print::Paper paper;
        print::Orientation orientation;
        const char *size; // as pdfinfo gives it, in points
    } cases[] = {
        {print::Paper::A4, print::Orientation::Portrait, "595 x 842 pts (A4)"},
        {print::Paper::Letter, print::Orientation::Landscape, "792 x 612 pts (letter)"},
        {print::Paper::A5, print::Orientation::Portrait, "420 x 595 pts (A5)"},
    };
    for (const auto &c : cases) {
        print::Profile p;
        p.target = out;
        p.paper = c.paper;
        p.orientation = c.orientation;
        WriteProfile("Sheet", print::Encode(p));
        ASSERT_EQ(Print("Sheet", set), 0u);
        const std::string info = Output("pdfinfo " + Quoted(LastPdf()));
        EXPECT_NE(info.find(c.size), std::string::npos) << c.size << "\n" << info;
    }
}

// An image page at its own size keeps its resolution; fitted to the paper it fills the
// paper's width (pdfimages tells the resolution an image has on its sheet).
TEST_F(PrintModule, ImagePagesScaledAsTheProfileSays)
{
    kqz::pagestest::PageSpec page = GreyPage(600, 600, 0);
    page.dpi = 300;
    const ULONG set = NewSet();
    Load(1, kqz::pagestest::MakeTiff({page}), set);
    // At its own size the image keeps 300 ppi, with 1 to spare for rounding. Fitted, 600 pixels
    // over 184.6 mm, which is 7.27 inches, come to about 83 ppi.
    const struct {
        print::Scaling scaling;
        int ppiLow, ppiHigh;
    } cases[] = {
        {print::Scaling::ActualSize, 299, 301},
        {print::Scaling::FitToPaper, 70, 90}, // 600 pixels over A4's 184.6 mm inside its margins
    };
    for (const auto &c : cases) {
        print::Profile p;
        p.target = out;
        p.scaling = c.scaling;
        WriteProfile("Scaled", print::Encode(p));
        ASSERT_EQ(Print("Scaled", set), 0u);
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        std::istringstream list(Output("pdfimages -list " + Quoted(LastPdf()) + " 2>/dev/null"));
        std::string line;
        // Drops the heading and the line of dashes; the third line is the first image.
        std::getline(list, line);
        std::getline(list, line);
        std::getline(list, line);
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // Counted from 0, x-ppi is field 12 and y-ppi field 13, so a full row has at least 14
        // fields.
        ASSERT_GE(f.size(), 14u) << line;
        const int ppi = std::atoi(f[12].c_str());
        EXPECT_GE(ppi, c.ppiLow) << line;
        EXPECT_LE(ppi, c.ppiHigh) << line;
    }
}

TEST_F(PrintModule, AnnotationsAsTheFlagsSay)
{
    PdfProfile("PDF A4");
    const ULONG set = NewSet();
    Load(1, kqz::pagestest::MakeTiff({GreyPage(800, 1000, 7)}), set);
    // The box is in image pixels, 600 x 200 at (50, 50), and so lies within the image of 800 x
    // 1000.
    const std::string notes =
        pages::EncodeAnnotations({{1, pages::AnnotationKind::Note, 50, 50, 600, 200, 0xFFFF00, "Checked by Anna"}});
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(notes.size()), const_cast<char *>(notes.data())};
    ULONG made = 0;
    Rc rc;
    ASSERT_EQ(load(SIMWS_LOAD_ANNOT, 1, SIMWS_WHERE_APPEND, PageOf(set, 0), nullptr, SIMWS_SRC_MEMORY, &mem, &made,
                   nullptr, &rc),
              0u);
    // The flags for graphics do not bring out a note; that takes the flag for notes. The same set
    // serves all three cases, so the difference comes from the flags alone.
    const struct {
        ULONG flags;
        bool noteShown;
    } cases[] = {
        {0, false}, {SIMPRT_FLAG_ANNOT_GRAPHICS | SIMPRT_FLAG_ANNOT_GRAPHICS2, false}, {SIMPRT_FLAG_ANNOT_NOTES, true}};
    for (const auto &c : cases) {
        ASSERT_EQ(Print("PDF A4", set, 0, c.flags), 0u);
        EXPECT_EQ(PageText(LastPdf(), 1).find("Checked by Anna") != std::string::npos, c.noteShown) << c.flags;
    }
}

TEST_F(PrintModule, NothingPrintedAndWhy)
{
    PdfProfile("PDF A4");
    // A well-formed profile whose printer is missing, so the refusal comes from the print and not
    // from reading the file.
    print::Profile gone;
    gone.destination = print::Destination::Printer;
    gone.target = "No_Such_Printer_Here";
    WriteProfile("Office", print::Encode(gone));
    WriteProfile("Broken", "KQZPRTPF garbage");
    const ULONG set = NewSet();
    Text("one page\r\n", set);
    const ULONG separator = Text("separator\r\n", 0);
    const ULONG hiddenSet = NewSet();
    Text("hidden\r\n", hiddenSet);
    Hide(PageOf(hiddenSet, 0));
    // A separator does not count as something to print: a set whose pages are all hidden is
    // refused though a separator is given. The last case hands in a page where a set is wanted.
    const struct {
        const char *what;
        std::string profile;
        ULONG set, separator, code;
    } cases[] = {
        {"every page hidden, the separator shown", "PDF A4", hiddenSet, separator, SIMPRT_RC_NOTHING},
        {"an empty set", "PDF A4", NewSet(), 0, SIMPRT_RC_NOTHING},
        {"a printer the print system does not list", "Office", set, 0, SIMPRT_RC_NO_PRINTER},
        {"a damaged profile", "Broken", set, 0, SIMPRT_RC_DAMAGED},
        {"no such profile", "Nothing", set, 0, SIMPRT_RC_NO_SUCH},
        {"no plain name", "../PDF A4", set, 0, SIMPRT_RC_BAD_NAME},
        {"no working set", "PDF A4", PageOf(set, 0), 0, SIM_RC_BAD_ARGUMENT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Print(c.profile, c.set, c.separator), c.code) << c.what;
        EXPECT_TRUE(Pdfs().empty()) << c.what;
        EXPECT_EQ(LastPdf(), "") << c.what;
    }

    // The caller names the missing printer.
    ULONG kind = 0;
    char name[64] = "";
    Rc rc;
    ASSERT_EQ(queryDest("Office", &kind, name, sizeof name, &rc), 0u);
    EXPECT_EQ(kind, SIMPRT_DEST_PRINTER);
    EXPECT_STREQ(name, "No_Such_Printer_Here");
    // The name is 20 characters and needs 21 bytes with its zero; a buffer of 5 is refused.
    EXPECT_EQ(queryDest("Office", &kind, name, 5, &rc), SIM_RC_BAD_ARGUMENT) << "a buffer too small";
    ASSERT_EQ(queryDest("PDF A4", &kind, name, sizeof name, &rc), 0u);
    EXPECT_EQ(kind, SIMPRT_DEST_PDF_FOLDER);
    // name has 64 bytes, so root with /prints behind it has to be shorter than that.
    EXPECT_EQ(name, out);

    // A folder that is gone refuses the print.
    fs::remove_all(out);
    EXPECT_EQ(Print("PDF A4", set), SIMPRT_RC_PRINTER_ERROR);
}

TEST_F(PrintModule, ProfileFilesAndTheirNames)
{
    EXPECT_TRUE(Listed().empty());
    struct stat st {};
    ASSERT_EQ(stat(profiles.c_str(), &st), 0) << "the folder is made at first use";
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PdfProfile("PDF A4");
    // Twelve bytes of a good profile: a file cut short is listed as unusable, not left out.
    WriteProfile("Broken", print::Encode(print::Profile{}).substr(0, 12));
    PdfProfile("A first");
    PdfProfile(":pending.abc"); // no profile name: never listed
    // Fifo is a good profile name but no regular file. A plain open of a pipe without a writer
    // would wait, so the listing also shows that the read does not block.
    ASSERT_EQ(mkfifo((profiles + "/Fifo").c_str(), 0600), 0);
    const std::vector<SIMPRTPOPENTRY> list = Listed();
    // In the order List sorts by, plain comparison of the names. An unusable profile shows 0 as
    // its destination.
    const struct {
        const char *name;
        ULONG state, destination;
    } expected[] = {{"A first", SIMPRT_POP_USABLE, SIMPRT_DEST_PDF_FOLDER},
                    {"Broken", SIMPRT_POP_UNUSABLE, 0},
                    {"Fifo", SIMPRT_POP_UNUSABLE, 0},
                    {"PDF A4", SIMPRT_POP_USABLE, SIMPRT_DEST_PDF_FOLDER}};
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i].szName, expected[i].name);
        EXPECT_EQ(list[i].ulState, expected[i].state) << expected[i].name;
        EXPECT_EQ(list[i].ulDestination, expected[i].destination) << expected[i].name;
    }

    Rc rc;
    const auto bytes = [&](const std::string &name) {
        std::ifstream in(profiles + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(copyPop("PDF A4", "PDF copy", 0, &rc), 0u);
    EXPECT_EQ(bytes("PDF copy"), bytes("PDF A4"));
    ASSERT_EQ(stat((profiles + "/PDF copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string broken = bytes("Broken");
    // Even an unusable profile holds its name against a copy.
    EXPECT_EQ(copyPop("PDF A4", "Broken", 0, &rc), SIMPRT_RC_COPY_EXISTS);
    EXPECT_EQ(rc.ulRC, SIMPRT_RC_COPY_EXISTS);
    EXPECT_EQ(bytes("Broken"), broken) << "a taken name is kept";
    EXPECT_EQ(renamePop("PDF copy", "PDF A4", 0, &rc), SIMPRT_RC_RENAME_EXISTS);
    // A refused rename leaves the source in place; Rename unlinks it after the second link has
    // been made.
    EXPECT_TRUE(fs::exists(profiles + "/PDF copy"));
    EXPECT_EQ(renamePop("PDF copy", "PDF Letter", 0, &rc), 0u);
    EXPECT_FALSE(fs::exists(profiles + "/PDF copy"));
    EXPECT_EQ(copyPop("Missing", "Other", 0, &rc), SIMPRT_RC_NO_SUCH);
    EXPECT_EQ(renamePop("Missing", "Other", 0, &rc), SIMPRT_RC_NO_SUCH);
    EXPECT_EQ(deletePop("PDF Letter", 0, &rc), 0u);
    EXPECT_EQ(deletePop("PDF Letter", 0, &rc), SIMPRT_RC_NO_SUCH);
    // 256 characters are one too many; 255, tried after the loop, are accepted. The others are
    // empty, hold a slash or a colon, or name the parent folder.
    for (const std::string &bad : {std::string(""), std::string("../x"), std::string("a/b"), std::string("C:x"),
                                   std::string(".."), std::string(256, 'n')}) {
        EXPECT_EQ(copyPop("PDF A4", bad.c_str(), 0, &rc), SIMPRT_RC_BAD_NAME) << bad;
        EXPECT_EQ(renamePop("PDF A4", bad.c_str(), 0, &rc), SIMPRT_RC_BAD_NAME) << bad;
        EXPECT_EQ(deletePop(bad.c_str(), 0, &rc), SIMPRT_RC_BAD_NAME) << bad;
    }
    EXPECT_EQ(copyPop("PDF A4", std::string(255, 'n').c_str(), 0, &rc), 0u);
    EXPECT_EQ(copyPop("PDF A4", "x", 0, nullptr), SIM_RC_BAD_RECORD);

    // A folder others may write is not used.
    chmod(profiles.c_str(), 0777);
    // ProfileFolder looks at the mode in each call, so the change takes hold at once, though
    // earlier calls used the same folder.
    EXPECT_TRUE(Listed(SIMPRT_RC_NO_PROFILES).empty());
    EXPECT_EQ(copyPop("PDF A4", "y", 0, &rc), SIMPRT_RC_NO_PROFILES);
    chmod(profiles.c_str(), 0700);
}

// The profile dialog: OK waits for a name; Cancel answers 7032; adjusting under a new
// name renames, and what the person chose is what the file holds.
TEST_F(PrintModule, ProfileDialogCreatesAndAdjusts)
{
    char *made = nullptr;
    auto create = Dialogue(createPop, "", &made);
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(Info(dlg, SIMPRT_ID_OK).fEnabled) << "no name yet";
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_NAME), "PDF Letter"), NO_ERROR);
    EXPECT_TRUE(Info(dlg, SIMPRT_ID_OK).fEnabled);
    Choose(dlg, SIMPRT_ID_DESTINATION, "PDF folder");
    EXPECT_TRUE(Info(dlg, SIMPRT_ID_FOLDER).fEnabled);
    EXPECT_FALSE(Info(dlg, SIMPRT_ID_PRINTER).fEnabled);
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_FOLDER), out.c_str()), NO_ERROR);
    Choose(dlg, SIMPRT_ID_PAPER, "Letter");
    Choose(dlg, SIMPRT_ID_ORIENTATION, "Landscape");
    // Goes to the end of the field, deletes one digit and types 3. The result is 3 because the
    // field opens with a single digit.
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_COPIES), "{End}{Back}3"), NO_ERROR);
    Choose(dlg, SIMPRT_ID_DUPLEX, "Two-sided, long edge");
    Choose(dlg, SIMPRT_ID_SCALING, "Actual size");
    Press(dlg, SIMPRT_ID_OK);
    // get waits until the call has returned; made may be read from here on.
    ASSERT_EQ(create.get(), 0u);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made, "PDF Letter");
    Rc rc;
    freeMem(made, &rc);
    const print::Read r = Stored("PDF Letter");
    ASSERT_TRUE(r.ok) << r.reason;
    // What is not set here, such as the destination, stays at the defaults, and the PDF folder
    // chosen in the dialog has to match them.
    print::Profile want;
    want.target = out;
    want.paper = print::Paper::Letter;
    want.orientation = print::Orientation::Landscape;
    want.copies = 3;
    want.duplex = print::Duplex::LongEdge;
    want.scaling = print::Scaling::ActualSize;
    EXPECT_EQ(r.profile, want);

    // Cancel: nothing is written.
    made = nullptr;
    auto cancelled = Dialogue(createPop, nullptr, &made);
    dlg = Dialog();
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_NAME), "Never"), NO_ERROR);
    Press(dlg, SIMPRT_ID_CANCEL);
    EXPECT_EQ(cancelled.get(), SIMPRT_RC_CANCELLED);
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(fs::exists(profiles + "/Never"));

    // Adjusted under a new name: the profile's values are shown, the old file goes.
    char *renamed = nullptr;
    auto adjust = Dialogue(adjustPop, "PDF Letter", &renamed);
    dlg = Dialog();
    EXPECT_STREQ(Info(dlg, SIMPRT_ID_NAME).szText, "PDF Letter");
    EXPECT_STREQ(Info(dlg, SIMPRT_ID_PAPER).szText, "Letter");
    EXPECT_STREQ(Info(dlg, SIMPRT_ID_COPIES).szText, "3");
    EXPECT_EQ(std::string(Info(dlg, SIMPRT_ID_FOLDER).szText), out);
    // Six times Back removes Letter from the end and leaves "PDF ", so the name becomes PDF A5.
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_NAME), "{End}{Back}{Back}{Back}{Back}{Back}{Back}A5"), NO_ERROR);
    Choose(dlg, SIMPRT_ID_PAPER, "A5");
    Press(dlg, SIMPRT_ID_OK);
    ASSERT_EQ(adjust.get(), 0u);
    ASSERT_NE(renamed, nullptr);
    EXPECT_STREQ(renamed, "PDF A5");
    freeMem(renamed, &rc);
    EXPECT_FALSE(fs::exists(profiles + "/PDF Letter"));
    EXPECT_EQ(Stored("PDF A5").profile.paper, print::Paper::A5);
    char *none = nullptr;
    // Called on this thread, since a profile that is not there is refused without a dialog.
    EXPECT_EQ(adjustPop("Nothing", &none, 0, &rc), SIMPRT_RC_NO_SUCH);

    // A printer the print system does not list is still shown as the profile's, and kept.
    print::Profile office;
    office.destination = print::Destination::Printer;
    office.target = "Gone_Printer";
    WriteProfile("Office", print::Encode(office));
    char *kept = nullptr;
    auto shown = Dialogue(adjustPop, "Office", &kept);
    dlg = Dialog();
    EXPECT_STREQ(Info(dlg, SIMPRT_ID_DESTINATION).szText, "Printer");
    EXPECT_STREQ(Info(dlg, SIMPRT_ID_PRINTER).szText, "Gone_Printer");
    EXPECT_FALSE(Info(dlg, SIMPRT_ID_FOLDER).fEnabled);
    Press(dlg, SIMPRT_ID_OK);
    ASSERT_EQ(shown.get(), 0u);
    freeMem(kept, &rc);
    // OK without a change writes back the same values, the missing printer's name among them.
    EXPECT_EQ(Stored("Office").profile, office);
}

} // namespace
