// Walk.Import: the import of files in the client program on a copy of the
// sample, as a person does it: Import in the main window opens the dialog at
// C:\ with *.*, a typed folder and mask lists only the folder's text files
// (in any case of extension), a text, a PNG and a PDF are added, plain files
// of content class 1 go into the basket "Intake", and a second session of
// the library finds three new documents of class 6 there, each with its
// file as its one part byte for byte.
#include "imbasket.h"
#include "imlibrary.h"
#include "sample.h"
#include "samplewalk.h"

#include <filesystem>
#include <set>

namespace kqz::walk {
namespace {

namespace fs = std::filesystem;

constexpr ULONG kImportCommand = 8408;
constexpr ULONG kPath = 19011, kFiles = 19017, kSelected = 19019, kBaskets = 19008, kAdd = 19020, kImport = 19022,
                kCancel = 2;

class Walk : public SampleWalk {
protected:
    void Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(drive_ / "IMPORT" / name, std::ios::binary) << bytes;
        files_[name] = bytes;
    }
    void AddFirstListed(HWND dlg, const std::string &path, const std::string &name)
    {
        ASSERT_EQ(TypeInField(dlg, kPath, path), NO_ERROR);
        ASSERT_TRUE(Until([&] {
            return Lines(Control(dlg, kFiles)) == std::vector<std::string>{"(all files)", name};
        })) << ::testing::PrintToString(Lines(Control(dlg, kFiles)));
        ASSERT_EQ(WinDrvClick(Control(dlg, kFiles), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, kAdd)).fEnabled; }));
        const size_t before = Lines(Control(dlg, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(dlg, kAdd), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Lines(Control(dlg, kSelected)).size() == before + 1; }));
    }

    fs::path drive_;
    std::map<std::string, std::string> files_;
};

TEST_P(Walk, Import)
{
    drive_ = fs::path(system_.root()) / "DRIVES" / "C";
    fs::create_directories(drive_ / "IMPORT");
    Write("letter.txt", "Dear Sir,\nyour letter of the 3rd.\n");
    Write("MEMO.TXT", "A memo in capitals.\n");
    Write("scan.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Write("paper.pdf", "%PDF-1.4\n1 0 obj\n");
    const std::string intake = imtest::BasketId(Library(), sample::kIntakeBasket);
    ASSERT_FALSE(intake.empty());
    const std::vector<std::string> before = imtest::Holds(Library(), intake);

    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame));
    ASSERT_EQ(WinDrvChooseMenu(frame, kImportCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Import Files", WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(dlg, kPath)).szText) == "C:\\*.*"; }))
        << Query(Control(dlg, kPath)).szText;

    ASSERT_EQ(TypeInField(dlg, kPath, "C:\\IMPORT\\*.txt"), NO_ERROR);
    EXPECT_TRUE(Until([&] {
        return Lines(Control(dlg, kFiles)) == std::vector<std::string>{"(all files)", "letter.txt", "MEMO.TXT"};
    })) << ::testing::PrintToString(Lines(Control(dlg, kFiles)));
    ASSERT_NO_FATAL_FAILURE(AddFirstListed(dlg, "C:\\IMPORT\\letter*.txt", "letter.txt"));
    ASSERT_NO_FATAL_FAILURE(AddFirstListed(dlg, "C:\\IMPORT\\*.png", "scan.png"));
    ASSERT_NO_FATAL_FAILURE(AddFirstListed(dlg, "C:\\IMPORT\\*.pdf", "paper.pdf"));

    const std::vector<std::string> baskets = LinesOnceFilled(Control(dlg, kBaskets), kWalkWaitMs);
    const auto at = std::find(baskets.begin(), baskets.end(), sample::kIntakeBasket);
    ASSERT_NE(at, baskets.end()) << ::testing::PrintToString(baskets);
    ASSERT_EQ(WinDrvClick(Control(dlg, kBaskets), 0, static_cast<LONG>(at - baskets.begin()), WDRV_CLICK_LINE),
              NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until(
        [&] {
            return Lines(Control(dlg, kSelected)) == std::vector<std::string>{"(selected files)"} &&
                   Query(Control(dlg, kCancel)).fEnabled;
        },
        60000))
        << SeenBoxes() << system_.Logs();

    std::map<std::string, USHORT> classes;
    const std::vector<std::string> now = imtest::Holds(Library(), intake, &classes);
    std::multiset<std::string> stored;
    for (const std::string &item : now) {
        if (std::find(before.begin(), before.end(), item) != before.end())
            continue;
        EXPECT_EQ(classes[item], 6u) << item;
        const std::vector<std::string> parts = imtest::Parts(Library(), item);
        ASSERT_EQ(parts.size(), 1u) << item;
        stored.insert(parts[0]);
    }
    EXPECT_EQ(stored, (std::multiset<std::string>{files_["letter.txt"], files_["scan.png"], files_["paper.pdf"]}));
    ASSERT_EQ(WinDrvClick(Control(dlg, kCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Until([&] { return !Query(dlg).fVisible; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::walk
