// The installation checklist run as a program on a fresh root and driven as
// a person would: the sections it shows, what Print writes into a ".pdf"
// printer (read back with pdftotext), and the box when there is no printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <QImage>

#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqzinstep.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
namespace step = kqz::instep;

class Checklist : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqzchecklist");
        for (const char *d : {"BIN", "DLL", "LOG"})
            fs::create_directories(root + "/" + d);
        setenv("KQZROOT", root.c_str(), 1);
        kit::CopyProgram(KQZ_KQZCKLST, root + "/BIN/KQZCKLST");
        fs::copy_file(KQZ_CHECKLIST_RS, root + "/DLL/KQZOINRS.so");
    }
    void TearDown() override
    {
        if (runner.joinable())
            runner.join();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Start(const std::string &printer)
    {
        runner = std::thread([this, printer] {
            code = step::RunProgram({root + "/BIN/KQZCKLST"},
                                    {"KQZROOT=" + root, "KQZWINDRIVER=1", "KQZ_PRINTER=" + printer});
        });
    }
    int64_t Ended()
    {
        runner.join();
        return code;
    }
    void Press(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }

    std::string root;
    std::thread runner;
    int64_t code = -1;
};

// The printed text read back: each line's words at the line's place on the
// page, an empty line for each line pitch left blank (pdftotext -bbox gives
// every word's box; the first gap between two lines is the pitch).
std::string PdfText(const std::string &pdf)
{
    std::string cmd = "pdftotext -bbox '" + pdf + "' - 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    std::vector<std::pair<double, std::string>> lines; // top and text, in the page's order
    static const std::regex word(R"re(<word xMin="[^"]*" yMin="([^"]*)"[^>]*>([^<]*)</word>)re");
    for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it) {
        double y = std::stod((*it)[1]);
        if (!lines.empty() && std::abs(lines.back().first - y) < 1.0)
            lines.back().second += " " + (*it)[2].str();
        else
            lines.emplace_back(y, (*it)[2].str());
    }
    if (lines.size() < 2)
        return {};
    double pitch = 0;
    for (size_t i = 1; i < lines.size() && pitch == 0; ++i)
        pitch = lines[i].first - lines[i - 1].first; // the smallest gap is the first item's
    for (size_t i = 1; i < lines.size(); ++i)
        pitch = std::min(pitch, lines[i].first - lines[i - 1].first);
    std::string text = lines[0].second + "\n";
    for (size_t i = 1; i < lines.size(); ++i) {
        long blank = std::lround((lines[i].first - lines[i - 1].first) / pitch) - 1;
        text += std::string(static_cast<size_t>(std::max(0L, blank)), '\n') + lines[i].second + "\n";
    }
    return text;
}

TEST_F(Checklist, ShowsItsSectionsAndPrintsThemIntoAPdfPrinter)
{
    if (system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed (scripts/setup installs it)";
    std::string pdf = root + "/LOG/checklist.pdf";
    Start(pdf);
    HWND dlg = kit::FindShown(3760);
    ASSERT_NE(dlg, 0u);
    HWND cnr = kit::ControlOf(dlg, 118);
    ASSERT_NE(cnr, 0u);
    char lines[4096];
    ULONG n = 0;
    std::string shown;
    for (int i = 0; i < 100; ++i) { // the records come a moment after the dialog
        ASSERT_EQ(WinDrvQueryLines(cnr, lines, sizeof lines, &n), NO_ERROR);
        shown = lines;
        if (shown.find("Golf") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const char *title : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"})
        EXPECT_NE(shown.find(std::string(title) + "\n"), std::string::npos) << title << " in:\n" << shown;
    EXPECT_EQ(shown.find("golf never shown"), std::string::npos) << "the seventh section has no items";

    Press(dlg, 3763);
    std::string text;
    for (int i = 0; i < 200 && text.find("Golf") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = PdfText(pdf);
    }
    // Title and two line ends, items and one each, one more after a section with items.
    EXPECT_EQ(text.substr(0, text.find("Golf") + 5),
              "Alpha\n\nalpha one\nalpha two\n\nBravo\n\nCharlie\n\ncharlie one\n\n"
              "Delta\n\ndelta one\n\nEcho\n\necho one\n\nFoxtrot\n\nfoxtrot "
              "one\n\nGolf\n")
        << text;
    Press(dlg, 3762);
    EXPECT_EQ(Ended(), 0);
}

TEST_F(Checklist, NoPrinterShowsItsMessageAndTheChecklistStays)
{
    Start("NO_SUCH_PRINTER_QUEUE");
    HWND dlg = kit::FindShown(3760);
    ASSERT_NE(dlg, 0u);
    Press(dlg, 3763);
    WDRVBOX box = kit::WaitForBox([](const WDRVBOX &b) { return b.idWindow == 8912; });
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szCaption, "Seven Sections");
    EXPECT_NE(std::string(box.szText).find("KQZ8912E"), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_NE(kit::FindShown(3760), 0u) << "the checklist is still shown";
    // Esc closes it as Close does.
    ASSERT_EQ(WinDrvType(dlg, "{Esc}"), NO_ERROR);
    EXPECT_EQ(Ended(), 0);
}

// The checklist shows its picture as the dialog's icon, as soon as it has filled itself.
TEST_F(Checklist, TheDialogShowsTheChecklistsIcon)
{
    const QImage want = QImage(KQZ_CHECKLIST_ICON).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(want.isNull());
    Start("NO_SUCH_PRINTER_QUEUE");
    HWND dlg = kit::FindShown(3760);
    ASSERT_NE(dlg, 0u);
    const std::string png = root + "/LOG/icon.png";
    APIRET rc = WDRV_INVALID;
    for (int i = 0; i < 100 && rc == WDRV_INVALID; ++i) { // the icon comes with the records
        rc = WinDrvGrabIcon(dlg, png.c_str());
        if (rc == WDRV_INVALID)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32), want);
    Press(dlg, 3762);
    EXPECT_EQ(Ended(), 0);
}

} // namespace
