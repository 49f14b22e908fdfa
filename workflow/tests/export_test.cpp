/*
 * A document's base part exported in a content class asked for: the image
 * services write its pages anew in that class, over a copy of the sample
 * library that holds content classes of the image services' formats.
 */
#include "wfsystem.h"

#include "kqzfmadmin.h"
#include "kqzfmsettings.h"

#include "kqz/pages.h"

#include <cstring>

namespace kqz::syskit {
namespace {

// Content classes by the number the image services know them by: two TIFF
// classes of G4 pages, the fax class of G3 pages, and an image class.
struct NamedClass {
    const char *name;
    USHORT id;
};
constexpr NamedClass kPages{"PAGES", 2}, kScans{"SCANS", 11}, kFax{"FAXG3", 12}, kPicture{"PICTURE", 5000};
// The TIFF compression numbers of the two bilevel codings.
constexpr uint16_t kCodingG3 = 3, kCodingG4 = 4;
// An image of one pixel.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89\0\0\0\n"
                       "IDATx\x9C\x63\0\x01\0\0\x05\0\x01\r\n-\xB4\0\0\0\0IEND\xAE\x42\x60\x82",
                       67);
// What the image services answer for a part they cannot write in a class.
constexpr uint32_t kCannotWrite = 7068;

// Two bilevel pages, unlike each other, as one TIFF of G4 pages.
std::string TwoPages()
{
    pages::Pixels p[2];
    for (int i = 0; i < 2; ++i) {
        p[i].format = pages::PixelFormat::Bilevel;
        p[i].width = 64;
        p[i].height = 40;
        p[i].bytesPerLine = 8;
        p[i].xDpi = p[i].yDpi = 200;
        p[i].data.assign(p[i].bytesPerLine * p[i].height, 0);
        for (uint32_t y = 4; y < 36; y += 2 + i)
            p[i].data[y * p[i].bytesPerLine + 2] = 0xF0;
    }
    const pages::Written w = pages::WriteTiff({&p[0], &p[1]});
    EXPECT_TRUE(w.ok) << w.reason;
    return w.bytes;
}

class ExportByContentClass : public WorkflowSystem {
protected:
    void SetUp() override
    {
        WorkflowSystem::SetUp();
        if (HasFatalFailure())
            return;
        // Before the broker's first call: it learns the classes once.
        SIMSESSION *s = Logon();
        ASSERT_NE(s, nullptr);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3SetReserve(s, &rc), 0);
        for (const NamedClass &c : {kPages, kScans, kFax, kPicture}) {
            CONTENTCLASSINFO cc{};
            cc.cbStruct = CONTENTCLASSINFO_STRUCT;
            cc.usContentClsID = c.id;
            std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", c.name);
            std::snprintf(cc.szCCDesc, sizeof cc.szCCDesc, "%s", "for the export");
            rc = RCSTRUCT{};
            ASSERT_EQ(Qx3AddContentClass(s, &cc, nullptr, &rc), 0) << c.name;
        }
        rc = RCSTRUCT{};
        ZarUdiLogoff(s, nullptr, &rc);
    }
    // A file filed in the content class as a document of class 6: its id.
    std::string Filed(const std::string &name, const std::string &bytes, const char *contentClass)
    {
        char id[QHL_ID_SIZE] = "";
        EXPECT_EQ(QHLIMPORTDOCOBJ(File(name, bytes).c_str(), contentClass, "", 0, nullptr, id), 0u) << Log();
        return id;
    }
};

TEST_F(ExportByContentClass, PagesAreWrittenInTheClassAskedFor)
{
    const std::string tiff = TwoPages();
    ASSERT_EQ(pages::ReadDirectory(tiff).pages.size(), 2u);
    const std::string scanned = Filed("pages.tif", tiff, kPages.name);
    // The fax class's file, filed again in its own class.
    const std::string faxFile = system_.root() + "/fax.tif";
    ASSERT_EQ(QHLEXPORTDOCOBJ(scanned.c_str(), faxFile.c_str(), kFax.name), 0u) << Log();
    const std::string faxed = Filed("faxed.tif", Slurp(faxFile), kFax.name);
    const std::string picture = Filed("one.png", kPng, kPicture.name);
    const std::string text = Filed("note.txt", "plain words\n", "TEXT");

    struct {
        const char *name;
        std::string item;
        const char *contentClass;
        uint32_t rc;
        std::string same;    // the file holds exactly these bytes, when not empty
        uint16_t coding = 0; // or its pages are bilevel in this coding
    } cases[] = {
        {"TIFF pages into their own class", scanned, kPages.name, 0, tiff},
        {"TIFF pages into another class of G4 pages", scanned, kScans.name, 0, tiff},
        {"TIFF pages into the fax class", scanned, kFax.name, 0, "", kCodingG3},
        {"fax pages into a class of G4 pages", faxed, kPages.name, 0, "", kCodingG4},
        {"fax pages into their own class", faxed, kFax.name, 0, Slurp(faxFile)},
        {"TIFF pages into an image class", scanned, kPicture.name, kCannotWrite, ""},
        {"an image into its own class", picture, kPicture.name, 0, kPng},
        {"an image into a TIFF class", picture, kPages.name, kCannotWrite, ""},
        {"text into its own class", text, "TEXT", 0, "plain words\n"},
        {"text into a TIFF class", text, kPages.name, kCannotWrite, ""},
    };
    int n = 0;
    for (auto &c : cases) {
        const std::string out = system_.root() + "/export" + std::to_string(n++);
        ASSERT_EQ(QHLEXPORTDOCOBJ(c.item.c_str(), out.c_str(), c.contentClass), c.rc) << c.name << "\n" << Log();
        if (c.rc != 0) {
            EXPECT_FALSE(fs::exists(out)) << c.name << ": a failed conversion writes no file";
            continue;
        }
        const std::string bytes = Slurp(out);
        if (!c.same.empty()) {
            EXPECT_EQ(bytes, c.same) << c.name;
            continue;
        }
        const pages::Directory dir = pages::ReadDirectory(bytes);
        ASSERT_EQ(dir.pages.size(), 2u) << c.name;
        for (const pages::PageEntry &p : dir.pages) {
            EXPECT_TRUE(p.ok) << c.name << ": " << p.reason;
            EXPECT_EQ(p.compression, c.coding) << c.name;
            EXPECT_EQ(p.width, 64u) << c.name;
            EXPECT_EQ(p.height, 40u) << c.name;
        }
        // The pages themselves come through the new coding unchanged.
        for (size_t i = 0; i < 2; ++i) {
            const pages::Decoded before = pages::DecodePage(tiff, i), after = pages::DecodePage(bytes, i);
            ASSERT_TRUE(before.ok && after.ok) << c.name << " page " << i;
            EXPECT_EQ(after.pixels.data, before.pixels.data) << c.name << " page " << i;
        }
    }
    EXPECT_NE(Log().find("EXPORTDOCSRV(SimWsStoreObj);Exit, service aborted due to previous error"), std::string::npos)
        << Log();

    // A converted export replaces an earlier file as a plain one does.
    const std::string out = File("earlier.tif", std::string(100000, 'x'));
    ASSERT_EQ(QHLEXPORTDOCOBJ(scanned.c_str(), out.c_str(), kFax.name), 0u) << Log();
    const pages::Directory dir = pages::ReadDirectory(Slurp(out));
    ASSERT_EQ(dir.pages.size(), 2u);
    EXPECT_EQ(dir.pages[0].compression, kCodingG3);
    EXPECT_LT(fs::file_size(out), 100000u) << "nothing of the earlier file is left behind";

    // A file that cannot be written, and a class the library lacks.
    EXPECT_EQ(QHLEXPORTDOCOBJ(scanned.c_str(), (system_.root() + "/no/such/dir/f").c_str(), kFax.name), WF_RC_NO_FILE);
    EXPECT_EQ(QHLEXPORTDOCOBJ(scanned.c_str(), out.c_str(), "NOSUCH"), 921u);
    EXPECT_EQ(dir.pages.size(), pages::ReadDirectory(Slurp(out)).pages.size()) << "the file stays as it was";
}

} // namespace
} // namespace kqz::syskit
