/*
 * Working sets as their callers reach them: DorvWS loaded by name, its entries
 * found by name, blocks given back through DorvENV.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "tiffmake.h"
#include "wscalls.h"

namespace {

namespace pages = kqz::pages;
namespace tm = kqz::pagestest;

struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
};

std::vector<tm::PageSpec> Specs(uint32_t n, uint32_t seed)
{
    std::vector<tm::PageSpec> s(n);
    for (uint32_t i = 0; i < n; ++i)
        s[i].seed = seed + i;
    return s;
}

class WorkingSets : public FreshRoot, protected WsCalls {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        LoadCalls();
        Rc rc;
        ASSERT_EQ(create(0, 0, 0, &set0, &rc), SIM_RC_OK);
    }
    void TearDown() override
    {
        Rc rc;
        if (set0)
            del(set0, SIMWS_DEL_OBJECT, &rc);
        FreeCalls();
        FreshRoot::TearDown();
    }

    ULONG Load(const std::string &bytes, ULONG cls, ULONG target, const void *placement = nullptr,
               ULONG kind = SIMWS_LOAD_OBJECT, ULONG *code = nullptr)
    {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        ULONG h = 0;
        Rc rc;
        const ULONG r =
            load(kind, cls, SIMWS_WHERE_APPEND, target, placement, SIMWS_SRC_MEMORY, &mem, &h, nullptr, &rc);
        if (code)
            *code = r;
        else
            EXPECT_EQ(r, SIM_RC_OK);
        EXPECT_EQ(rc.ulRC, r);
        return h;
    }
    ULONG Q(ULONG h, ULONG what)
    {
        ULONG v = 0xDEAD;
        Rc rc;
        EXPECT_EQ(query(h, 0, what, &v, &rc), SIM_RC_OK) << "query " << what;
        return v;
    }
    ULONG Page(ULONG parent, ULONG pos)
    {
        ULONG p = 0;
        Rc rc;
        EXPECT_EQ(find(0, SIMWS_FIND_PAGE, parent, pos, parent, &p, &rc), SIM_RC_OK);
        return p;
    }
    std::string Stored(ULONG h, ULONG cls, ULONG mode = SIMWS_STORE_PAGES, ULONG *code = nullptr,
                       ULONG limit = 20000000)
    {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, limit, nullptr};
        Rc rc;
        const ULONG r = store(h, cls, mode, SIMWS_STORE_MEMORY, &mem, 0, &rc);
        if (code)
            *code = r;
        else
            EXPECT_EQ(r, SIM_RC_OK);
        if (r != SIM_RC_OK)
            return {};
        std::string out(static_cast<const char *>(mem.pData), mem.ulLength);
        Rc frc;
        EXPECT_EQ(freeMem(mem.pData, &frc), SIM_RC_OK);
        return out;
    }
    std::vector<SIMWSANNOT> Annots(ULONG page)
    {
        ULONG n = 0;
        SIMWSANNOT *list = nullptr;
        Rc rc;
        EXPECT_EQ(annots(page, &n, &list, &rc), SIM_RC_OK);
        std::vector<SIMWSANNOT> out(list, list + n);
        if (list)
            freeMem(list, &rc);
        return out;
    }
    // Whether a page decodes to the pattern its spec made.
    ::testing::AssertionResult Decodes(ULONG page, const tm::PageSpec &spec)
    {
        SIMWSPIXELS *px = nullptr;
        char why[200];
        Rc rc;
        const ULONG r = decode(page, &px, why, sizeof why, &rc);
        if (r != SIM_RC_OK)
            return ::testing::AssertionFailure() << "code " << r << ": " << why;
        bool same = px->ulFormat == SIMWS_PIX_BILEVEL && px->ulWidth == spec.width && px->ulHeight == spec.height;
        for (uint32_t y = 0; same && y < spec.height; ++y)
            for (uint32_t x = 0; same && x < spec.width; ++x)
                same = (((px->pData[y * px->ulBytesPerLine + x / 8] >> (7 - x % 8)) & 1) != 0) ==
                       tm::PatternBlack(x, y, spec.seed);
        EXPECT_EQ(freePage(px, &rc), SIM_RC_OK);
        return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "other pixels";
    }

    ULONG set0 = 0;
};

const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + "a jpeg file as the display reads it";

// A document of three parts: a 3-page TIFF, a JPEG image, a text of a class nobody shows.
TEST_F(WorkingSets, TreeOfDocumentsAndPages)
{
    const ULONG tiff = Load(tm::MakeTiff(Specs(3, 1)), 1, set0);
    const ULONG image = Load(kJpegBytes, 16, set0);
    const ULONG text = Load("plain words", 43, set0);
    struct Case {
        const char *name;
        ULONG object, code, want;
    };
    const std::vector<Case> cases = {
        {"pages of the set", set0, SIMWS_Q_PAGES, 5},
        {"documents of the set", set0, SIMWS_Q_NUMCHILDREN, 3},
        {"pages of the TIFF", tiff, SIMWS_Q_PAGES, 3},
        {"a TIFF of 3 pages is no page", tiff, SIMWS_Q_ISPAGE, 0},
        {"an image of one page is one", image, SIMWS_Q_ISPAGE, 1},
        {"the TIFF shows", tiff, SIMWS_Q_DISPLAYABLE, 1},
        {"the image shows", image, SIMWS_Q_DISPLAYABLE, 1},
        {"the text does not", text, SIMWS_Q_DISPLAYABLE, 0},
        {"the set does not show whole", set0, SIMWS_Q_DISPLAYABLE, 0},
        {"a document's parent", image, SIMWS_Q_PARENT, set0},
        {"the set's parent", set0, SIMWS_Q_PARENT, 0},
        {"a document's kind", tiff, SIMWS_Q_KIND, SIMWS_KIND_DOCUMENT},
        {"the class", text, SIMWS_Q_CLASS, 43},
        {"nothing changed after loading", set0, SIMWS_Q_CHANGED, 0},
        {"nothing damaged", set0, SIMWS_Q_DAMAGED, 0},
        {"no annotations", set0, SIMWS_Q_ANNOTATIONS, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Q(c.object, c.code), c.want) << c.name;

    // Pages in order across the documents; each names its document.
    const std::vector<ULONG> parents = {tiff, tiff, tiff, image, text};
    for (ULONG i = 0; i < parents.size(); ++i) {
        const ULONG p = Page(set0, i);
        EXPECT_EQ(Q(p, SIMWS_Q_PARENT), parents[i]) << i;
        EXPECT_EQ(Q(p, SIMWS_Q_KIND), SIMWS_KIND_PAGE);
        EXPECT_EQ(Q(p, SIMWS_Q_ISPAGE), 1u);
    }
    ULONG none = 7;
    Rc rc;
    EXPECT_EQ(find(0, SIMWS_FIND_PAGE, set0, 5, set0, &none, &rc), SIM_RC_BAD_ARGUMENT);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(Page(tiff, 2), Page(set0, 2));

    // The children list is a block of DorvENV, the position counts from 1.
    ULONG *kids = nullptr;
    ASSERT_EQ(query(tiff, 1, SIMWS_Q_CHILDREN, &kids, &rc), SIM_RC_OK);
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(kids[1], Page(set0, 1));
    EXPECT_EQ(freeMem(kids, &rc), SIM_RC_OK);
    SIMWSPOSITION pos{SIMWS_POSITION_SIZE, image, 0};
    ASSERT_EQ(query(set0, 0, SIMWS_Q_POSITION, &pos, &rc), SIM_RC_OK);
    EXPECT_EQ(pos.ulPosition, 2u);

    // What each page is, without decoding it.
    SIMWSPAGEINFO info{};
    info.ulStruct = sizeof info;
    ASSERT_EQ(queryPage(Page(set0, 0), &info, &rc), SIM_RC_OK);
    EXPECT_EQ(info.ulSource, SIMWS_PAGE_TIFF);
    EXPECT_EQ(info.ulWidth, 64u);
    EXPECT_EQ(info.ulXDpi, 300u);
    EXPECT_EQ(info.hDocument, tiff);
    ASSERT_EQ(queryPage(Page(set0, 3), &info, &rc), SIM_RC_OK);
    EXPECT_EQ(info.ulSource, SIMWS_PAGE_IMAGE);
    ASSERT_EQ(queryPage(Page(set0, 4), &info, &rc), SIM_RC_OK);
    EXPECT_EQ(info.ulSource, SIMWS_PAGE_PLACEHOLDER);
    EXPECT_EQ(info.ulDisplayable, 0u);
    EXPECT_NE(std::string(info.szReason).find("43"), std::string::npos) << info.szReason;
}

TEST_F(WorkingSets, PagesDecodeOnDemandAndImagesGiveTheirBytes)
{
    const auto specs = Specs(3, 7);
    Load(tm::MakeTiff(specs), 1, set0);
    Load(kJpegBytes, 16, set0);
    Load("plain words", 43, set0);
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_TRUE(Decodes(Page(set0, i), specs[i])) << i;

    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, 0, nullptr};
    Rc rc;
    ASSERT_EQ(readBytes(Page(set0, 3), &mem, &rc), SIM_RC_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(mem.pData), mem.ulLength), kJpegBytes);
    EXPECT_EQ(freeMem(mem.pData, &rc), SIM_RC_OK);
    EXPECT_EQ(readBytes(Page(set0, 0), &mem, &rc), SIMWS_RC_WRONG_KIND);

    SIMWSPIXELS *px = nullptr;
    char why[200];
    EXPECT_EQ(decode(Page(set0, 3), &px, why, sizeof why, &rc), SIMWS_RC_WRONG_KIND);
    EXPECT_EQ(decode(Page(set0, 4), &px, why, sizeof why, &rc), SIMWS_RC_NOT_DISPLAYED);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(decode(set0, &px, why, sizeof why, &rc), SIMWS_RC_WRONG_KIND);
    EXPECT_EQ(decode(999999, &px, why, sizeof why, &rc), SIMWS_RC_BAD_HANDLE);

    // A decoded page goes back once; a record it did not hand out is refused.
    ASSERT_EQ(decode(Page(set0, 0), &px, why, sizeof why, &rc), SIM_RC_OK);
    SIMWSPIXELS copyOf = *px;
    EXPECT_EQ(freePage(&copyOf, &rc), SIM_RC_UNKNOWN_BLOCK);
    EXPECT_EQ(freePage(px, &rc), SIM_RC_OK);
    EXPECT_EQ(freePage(px, &rc), SIM_RC_UNKNOWN_BLOCK);
}

// A decode that tells its rows: in rising order over the memory the page ends in, each as it
// stays, and in every case an end before the call returns.
TEST_F(WorkingSets, ADecodeTellsItsRowsAsTheyCome)
{
    struct Told {
        std::vector<ULONG> rows;
        const uint8_t *memory = nullptr;
        std::string seen; // the rows told so far, copied as they were told
        bool ended = false, afterEnd = false;
        static void Tell(void *ctx, const SIMWSPIXELS *px, ULONG n)
        {
            auto *t = static_cast<Told *>(ctx);
            t->afterEnd = t->afterEnd || t->ended;
            if (n == SIMWS_ROWS_END) {
                t->ended = px == nullptr;
                return;
            }
            t->rows.push_back(n);
            t->memory = px->pData;
            const size_t from = t->seen.size(), to = size_t{n} * px->ulBytesPerLine;
            if (to > from)
                t->seen.append(reinterpret_cast<const char *>(px->pData) + from, to - from);
        }
    };
    tm::PageSpec tall;
    tall.width = 70, tall.height = 300, tall.seed = 3;
    tm::PageSpec inverted = tall;
    inverted.photometric = PHOTOMETRIC_MINISBLACK;
    tm::PageSpec grey = tall;
    grey.bitsPerSample = 8, grey.compression = COMPRESSION_LZW, grey.rowsPerStrip = 50;
    tm::PageSpec colour = tall;
    colour.samplesPerPixel = 3, colour.bitsPerSample = 8, colour.photometric = PHOTOMETRIC_RGB;
    colour.compression = COMPRESSION_LZW;
    const std::vector<tm::PageSpec> specs = {tall, inverted, grey, colour};
    Load(tm::MakeTiff(specs), 1, set0);
    struct Case {
        const char *what;
        size_t page;
        bool rowsTold;
    };
    const Case cases[] = {
        {"bilevel G4", 0, true}, {"bilevel, 0 white", 1, true}, {"grey in strips", 2, true}, {"colour", 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Told t;
        SIMWSPIXELS *px = nullptr;
        Rc rc;
        ASSERT_EQ(decodeRows(Page(set0, c.page), Told::Tell, &t, &px, nullptr, 0, &rc), SIM_RC_OK);
        ASSERT_NE(px, nullptr);
        EXPECT_TRUE(t.ended);
        EXPECT_FALSE(t.afterEnd);
        if (c.rowsTold) {
            ASSERT_FALSE(t.rows.empty());
            EXPECT_TRUE(std::is_sorted(t.rows.begin(), t.rows.end()));
            EXPECT_GT(t.rows.size(), 1u) << "told while the page is decoded, not once it is whole";
            EXPECT_EQ(t.rows.back(), px->ulHeight);
            EXPECT_EQ(t.memory, px->pData) << "the rows are told in the page's own memory";
            EXPECT_EQ(t.seen, std::string(reinterpret_cast<const char *>(px->pData), px->cbData))
                << "a row told stays as it was told";
        } else {
            EXPECT_TRUE(t.rows.empty());
        }
        SIMWSPIXELS *plain = nullptr;
        ASSERT_EQ(decode(Page(set0, c.page), &plain, nullptr, 0, &rc), SIM_RC_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(px->pData), px->cbData),
                  std::string(reinterpret_cast<const char *>(plain->pData), plain->cbData))
            << "the same page as a decode without rows";
        if (c.page < 2) {
            EXPECT_TRUE(Decodes(Page(set0, c.page), specs[c.page]));
        }
        EXPECT_EQ(freePage(plain, &rc), SIM_RC_OK);
        EXPECT_EQ(freePage(px, &rc), SIM_RC_OK);
    }
    // The end comes also when nothing is decoded, and a call without a receiver is a decode.
    Told none;
    SIMWSPIXELS *px = nullptr;
    Rc rc;
    EXPECT_EQ(decodeRows(999999, Told::Tell, &none, &px, nullptr, 0, &rc), SIMWS_RC_BAD_HANDLE);
    EXPECT_TRUE(none.ended);
    EXPECT_TRUE(none.rows.empty());
    ASSERT_EQ(decodeRows(Page(set0, 0), nullptr, nullptr, &px, nullptr, 0, &rc), SIM_RC_OK);
    EXPECT_EQ(freePage(px, &rc), SIM_RC_OK);
}

// A damaged part loads: its good pages show, the damaged one says why, nothing changes.
TEST_F(WorkingSets, DamagedPartLoadsWithPlaceholders)
{
    const auto specs = Specs(3, 2);
    std::string part = tm::MakeTiff(specs);
    tm::Put32(part, tm::EntryValueAt(part, tm::IfdOffsets(part)[1], TIFFTAG_STRIPOFFSETS),
              static_cast<uint32_t>(part.size() + 10));
    const ULONG doc = Load(part, 1, set0);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 3u);
    EXPECT_EQ(Q(set0, SIMWS_Q_DAMAGED), 1u);
    EXPECT_TRUE(Decodes(Page(set0, 0), specs[0]));
    EXPECT_TRUE(Decodes(Page(set0, 2), specs[2]));
    SIMWSPIXELS *px = nullptr;
    char why[200] = "";
    Rc rc;
    EXPECT_EQ(decode(Page(set0, 1), &px, why, sizeof why, &rc), SIMWS_RC_PAGE_DAMAGED);
    EXPECT_STRNE(why, "");
    // Unchanged, the part is handed back exactly as it came.
    EXPECT_EQ(Q(set0, SIMWS_Q_CHANGED), 0u);
    EXPECT_EQ(Stored(doc, 1), part);
    // Changed, it would have to be written anew: the damaged page is never dropped silently.
    ASSERT_EQ(del(Page(doc, 0), SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    ULONG code = 0;
    Stored(doc, 1, SIMWS_STORE_PAGES, &code);
    EXPECT_EQ(code, SIMWS_RC_PAGE_DAMAGED);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 1u);
}

TEST_F(WorkingSets, StoringWritesTheChangedPages)
{
    const auto specs = Specs(3, 4);
    const std::string part = tm::MakeTiff(specs);
    const ULONG doc = Load(part, 1, set0);
    EXPECT_EQ(Stored(doc, 1), part);
    EXPECT_EQ(Stored(set0, 1), part); // a set of one document stores as that document

    Rc rc;
    ASSERT_EQ(del(Page(doc, 1), SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 1u);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGESCHANGED), 1u);
    ULONG code = 0;
    Stored(doc, 1, SIMWS_STORE_PAGES, &code, 100);
    EXPECT_EQ(code, SIMWS_RC_TOO_LARGE);
    const std::string written = Stored(doc, 1);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 0u);
    const pages::Directory dir = pages::ReadDirectory(written);
    ASSERT_EQ(dir.pages.size(), 2u);
    EXPECT_EQ(dir.pages[0].compression, COMPRESSION_CCITTFAX4);

    // Reloaded, the written part holds the first and the third page.
    const ULONG again = Load(written, 1, set0);
    EXPECT_TRUE(Decodes(Page(again, 0), specs[0]));
    EXPECT_TRUE(Decodes(Page(again, 1), specs[2]));

    // Pages of another part appended to a document, and the unchanged mark.
    Load(tm::MakeTiff(Specs(2, 9)), 1, doc);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 4u);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 1u);
    ASSERT_EQ(set(set0, SIMWS_SET_UNCHANGED, SIMWS_VALUE(0), &rc), SIM_RC_OK);
    EXPECT_EQ(Q(set0, SIMWS_Q_CHANGED), 0u);

    // To a file: made anew, never over an existing one.
    const std::string file = root + "/stored.tif";
    ASSERT_EQ(store(doc, 1, SIMWS_STORE_PAGES, SIMWS_STORE_FILE, const_cast<char *>(file.c_str()), 0, &rc), SIM_RC_OK);
    std::ifstream in(file, std::ios::binary);
    const std::string onDisk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(pages::ReadDirectory(onDisk).pages.size(), 4u);
    EXPECT_EQ(store(doc, 1, SIMWS_STORE_PAGES, SIMWS_STORE_FILE, const_cast<char *>(file.c_str()), 0, &rc),
              SIMWS_RC_BAD_FILE);
    // An image class keeps its single file; a TIFF cannot be stored as one.
    const ULONG image = Load(kJpegBytes, 16, set0);
    EXPECT_EQ(Stored(image, 16), kJpegBytes);
    Stored(doc, 16, SIMWS_STORE_PAGES, &code);
    EXPECT_EQ(code, SIMWS_RC_CANNOT_WRITE);
}

// Scanned pages carry no stored form: each class gets its own coding, the resolution stays.
TEST_F(WorkingSets, NewPagesAreWrittenInTheirClasssCoding)
{
    auto specs = Specs(2, 5);
    const std::string part = tm::MakeTiff(specs);
    const uint32_t fresh[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
    const ULONG doc = Load(part, 1, set0, fresh);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 1u);
    struct Case {
        ULONG cls;
        uint16_t compression;
    } cases[] = {{14, COMPRESSION_CCITTFAX4},
                 {SIMWS_FAX_CLASS, COMPRESSION_CCITTFAX3},
                 {51, COMPRESSION_CCITTFAX3}, // the fax client's
                 {1, COMPRESSION_CCITTFAX4}};
    for (const Case &c : cases) {
        const std::string bytes = Stored(doc, c.cls);
        const pages::Directory dir = pages::ReadDirectory(bytes);
        ASSERT_EQ(dir.pages.size(), 2u) << c.cls;
        for (const pages::PageEntry &e : dir.pages) {
            EXPECT_TRUE(e.ok) << c.cls << ": " << e.reason;
            EXPECT_EQ(e.compression, c.compression) << c.cls;
        }
        // The pages read back as they were scanned.
        const ULONG back = Load(bytes, c.cls, set0);
        EXPECT_TRUE(Decodes(Page(back, 0), specs[0])) << c.cls;
        EXPECT_TRUE(Decodes(Page(back, 1), specs[1])) << c.cls;
    }
    // Bytes loaded as a part go out as they are within one coding, and are written anew
    // between the fax class and the others.
    const ULONG kept = Load(part, 14, set0);
    EXPECT_EQ(Stored(kept, 1), part);
    const std::string faxed = Stored(kept, SIMWS_FAX_CLASS);
    const pages::Directory fax = pages::ReadDirectory(faxed);
    ASSERT_EQ(fax.pages.size(), 2u);
    EXPECT_EQ(fax.pages[0].compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(Stored(Load(faxed, SIMWS_FAX_CLASS, set0), 51), faxed) << "both fax classes hold G3";
}

// The coded bytes of each strip of the page whose directory is at ifd, as the file lays them out.
std::vector<std::string> Strips(const std::string &tiff, uint32_t ifd)
{
    auto values = [&](uint16_t tag) {
        std::vector<uint32_t> v;
        const size_t at = tm::EntryValueAt(tiff, ifd, tag);
        if (!at)
            return v;
        const uint32_t type = tm::Get32(tiff, at - 8) >> 16, n = tm::Get32(tiff, at - 4);
        const size_t size = type == TIFF_SHORT ? 2 : 4;
        const size_t from = n * size <= 4 ? at : tm::Get32(tiff, at);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t place = from + i * size;
            const auto lo = static_cast<uint8_t>(tiff[place]), hi = static_cast<uint8_t>(tiff[place + 1]);
            v.push_back(size == 2 ? uint32_t{lo} | uint32_t{hi} << 8 : tm::Get32(tiff, place));
        }
        return v;
    };
    const std::vector<uint32_t> offsets = values(TIFFTAG_STRIPOFFSETS), counts = values(TIFFTAG_STRIPBYTECOUNTS);
    std::vector<std::string> out;
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        out.push_back(tiff.substr(offsets[i], counts[i]));
    return out;
}

// Scanned G4 pages go into a class of G4 pages as they were coded, strip for strip, with
// their photometric and resolution; they read back as the pages scanned.
TEST_F(WorkingSets, ScannedG4PagesAreStoredAsCoded)
{
    auto specs = Specs(2, 30);
    for (tm::PageSpec &p : specs)
        p.rowsPerStrip = 16; // three strips of 48 rows, where the page library writes one
    specs[1].photometric = PHOTOMETRIC_MINISBLACK;
    specs[1].dpi = 200;
    const std::string part = tm::MakeTiff(specs);
    const std::vector<uint32_t> in = tm::IfdOffsets(part);
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(Strips(part, in[0]).size(), 3u);
    const uint32_t fresh[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
    const ULONG doc = Load(part, 1, set0, fresh);
    for (const ULONG cls : {ULONG{14}, ULONG{1}}) {
        const std::string bytes = Stored(doc, cls);
        const std::vector<uint32_t> out = tm::IfdOffsets(bytes);
        ASSERT_EQ(out.size(), 2u) << cls;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(Strips(bytes, out[i]), Strips(part, in[i])) << cls << ", page " << i;
        const pages::Directory dir = pages::ReadDirectory(bytes);
        ASSERT_EQ(dir.pages.size(), 2u);
        EXPECT_EQ(dir.pages[0].photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(dir.pages[1].photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(dir.pages[0].xDpi, 300u);
        EXPECT_EQ(dir.pages[1].yDpi, 200u);
        const ULONG back = Load(bytes, cls, set0);
        EXPECT_TRUE(Decodes(Page(back, 0), specs[0])) << cls;
        EXPECT_TRUE(Decodes(Page(back, 1), specs[1])) << cls;
    }
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 0u);
}

// What is not a G4 page as scanned is written anew: a page of another coding, and a scanned
// page whose image was replaced since, which is stored as it shows now.
TEST_F(WorkingSets, PagesOfOtherCodingsAreWrittenAnew)
{
    const uint32_t fresh[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
    tm::PageSpec g3 = Specs(1, 60)[0];
    g3.compression = COMPRESSION_CCITTFAX3;
    tm::PageSpec grey = Specs(1, 61)[0];
    grey.bitsPerSample = 8;
    grey.compression = COMPRESSION_NONE;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    struct Case {
        const char *what;
        tm::PageSpec spec;
        uint16_t compression;
    } cases[] = {{"a G3 page", g3, COMPRESSION_CCITTFAX4}, {"a grey page", grey, COMPRESSION_LZW}};
    for (const Case &c : cases) {
        const ULONG doc = Load(tm::MakeTiff({Specs(1, 62)[0], c.spec}), 14, set0, fresh);
        const std::string bytes = Stored(doc, 14);
        const pages::Directory dir = pages::ReadDirectory(bytes);
        ASSERT_EQ(dir.pages.size(), 2u) << c.what;
        EXPECT_EQ(dir.pages[0].compression, COMPRESSION_CCITTFAX4) << c.what;
        EXPECT_EQ(dir.pages[1].compression, c.compression) << c.what;
        EXPECT_TRUE(dir.pages[1].ok) << c.what << ": " << dir.pages[1].reason;
        const ULONG back = Load(bytes, 14, set0);
        EXPECT_TRUE(Decodes(Page(back, 0), Specs(1, 62)[0])) << c.what;
    }

    // A scanned page replaced by another image: the stored file holds the new one.
    auto specs = Specs(2, 70);
    for (tm::PageSpec &p : specs)
        p.rowsPerStrip = 16;
    const ULONG doc = Load(tm::MakeTiff(specs), 14, set0, fresh);
    const auto now = Specs(1, 80);
    const std::string page = tm::MakeTiff(now);
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(page.size()), const_cast<char *>(page.data())};
    Rc rc;
    ASSERT_EQ(set(Page(doc, 1), SIMWS_SET_PAGE, &mem, &rc), SIM_RC_OK);
    const ULONG back = Load(Stored(doc, 14), 14, set0);
    EXPECT_TRUE(Decodes(Page(back, 0), specs[0]));
    EXPECT_TRUE(Decodes(Page(back, 1), now[0]));
}

TEST_F(WorkingSets, AnnotationsOnPagesAndOnTheSet)
{
    Load(tm::MakeTiff(Specs(2, 1)), 1, set0);
    const ULONG second = Load(tm::MakeTiff(Specs(2, 5)), 1, set0);
    const ULONG page3 = Page(set0, 2);
    // The set's annotations name pages of the set; a page's own are on it.
    const std::string onSet =
        pages::EncodeAnnotations({{3, pages::AnnotationKind::Note, 10, 10, 50, 20, 0xFFFF00, "checked"},
                                  {1, pages::AnnotationKind::Highlight, 0, 0, 5, 5, 0x00FF00, ""}});
    ULONG code = 0;
    Load(onSet, 1, set0, nullptr, SIMWS_LOAD_SETANNOT, &code);
    EXPECT_EQ(code, SIM_RC_OK);
    const ULONG own = Load(pages::EncodeAnnotations({{1, pages::AnnotationKind::Line, 1, 1, 9, 9, 0xFF0000, "a"}}), 1,
                           page3, nullptr, SIMWS_LOAD_ANNOT);
    EXPECT_NE(own, 0u);
    EXPECT_EQ(Q(set0, SIMWS_Q_ANNOTATIONS), 3u);
    EXPECT_EQ(Q(set0, SIMWS_Q_ANNCHANGED), 1u);
    EXPECT_EQ(Q(set0, SIMWS_Q_PAGESCHANGED), 0u);

    std::vector<SIMWSANNOT> on3 = Annots(page3);
    ASSERT_EQ(on3.size(), 2u);
    EXPECT_EQ(on3[0].ulKind, SIMWS_ANNOT_LINE);
    EXPECT_EQ(on3[1].ulPage, 3u);
    EXPECT_STREQ(on3[1].szText, "checked");
    EXPECT_EQ(Annots(Page(set0, 1)).size(), 0u);

    // Changed through its record; stored with the page numbers of the set.
    SIMWSANNOT changed = on3[0];
    std::strcpy(changed.szText, "moved");
    changed.lX = 30;
    Rc rc;
    ASSERT_EQ(set(own, SIMWS_SET_ANNOT, &changed, &rc), SIM_RC_OK);
    changed.lX = -4;
    EXPECT_EQ(set(own, SIMWS_SET_ANNOT, &changed, &rc), SIMWS_RC_BAD_ANNOTATION);
    const pages::AnnotationsRead all = pages::DecodeAnnotations(Stored(set0, 1, SIMWS_STORE_ANNOTS));
    ASSERT_EQ(all.result, pages::AnnotationResult::Ok);
    ASSERT_EQ(all.annotations.size(), 3u);
    const auto line = std::find_if(all.annotations.begin(), all.annotations.end(),
                                   [](const pages::Annotation &a) { return a.kind == pages::AnnotationKind::Line; });
    ASSERT_NE(line, all.annotations.end());
    EXPECT_EQ(line->page, 3u);
    EXPECT_EQ(line->text, "moved");
    EXPECT_EQ(line->x, 30);
    EXPECT_EQ(Q(set0, SIMWS_Q_ANNCHANGED), 0u);

    // A page that moves takes its own annotations along; the set's stay on their number.
    ASSERT_EQ(move(page3, SIMWS_WHERE_APPEND, second, &rc), SIM_RC_OK);
    EXPECT_EQ(Page(set0, 3), page3);
    EXPECT_EQ(Annots(page3).size(), 1u);
    EXPECT_EQ(Annots(Page(set0, 2)).size(), 1u);

    // Bad bytes: the records before the bad one are kept.
    std::string bad = pages::EncodeAnnotations({{1, pages::AnnotationKind::Note, 1, 1, 1, 1, 0, "kept"},
                                                {1, pages::AnnotationKind::Note, 1, 1, 1, 1, 0, "refused"}});
    tm::Put32(bad, 16 + 36 + 4 + 4, 0); // the second record's page
    Load(bad, 1, Page(set0, 0), nullptr, SIMWS_LOAD_ANNOT, &code);
    EXPECT_EQ(code, SIMWS_RC_BAD_ANNOTATION);
    ASSERT_EQ(Annots(Page(set0, 0)).size(), 2u); // the set's highlight and the kept note
    Load("not annotations", 1, set0, nullptr, SIMWS_LOAD_SETANNOT, &code);
    EXPECT_EQ(code, SIMWS_RC_BAD_ANNOTATION);

    // Deleting every annotation leaves none to store.
    for (ULONG p = 0; p < 4; ++p)
        for (const SIMWSANNOT &a : Annots(Page(set0, p)))
            EXPECT_EQ(del(a.hAnnot, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(set0, SIMWS_Q_ANNOTATIONS), 0u);
    EXPECT_EQ(Q(set0, SIMWS_Q_ANNCHANGED), 1u);
    EXPECT_TRUE(pages::DecodeAnnotations(Stored(set0, 1, SIMWS_STORE_ANNOTS)).annotations.empty());
}

TEST_F(WorkingSets, CopyMoveAndDelete)
{
    const auto specs = Specs(3, 3);
    const ULONG doc = Load(tm::MakeTiff(specs), 1, set0);
    ULONG send = 0, copied = 0;
    Rc rc;
    ASSERT_EQ(create(0, 0, 0, &send, &rc), SIM_RC_OK);
    // Pages copied into another set share their bytes and decode the same.
    ASSERT_EQ(copy(Page(doc, 2), SIMWS_COPY_DEEP, SIMWS_WHERE_APPEND, send, 0, &copied, &rc), SIM_RC_OK);
    ASSERT_EQ(copy(Page(doc, 0), SIMWS_COPY_DEEP, SIMWS_WHERE_APPEND, send, 0, &copied, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(send, SIMWS_Q_PAGES), 2u);
    EXPECT_TRUE(Decodes(Page(send, 0), specs[2]));
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 3u);
    const pages::Directory dir = pages::ReadDirectory(Stored(send, 1));
    EXPECT_EQ(dir.pages.size(), 2u);
    // A whole document copied stands alone.
    ULONG alone = 0;
    ASSERT_EQ(copy(doc, SIMWS_COPY_DEEP, SIMWS_WHERE_ALONE, 0, 0, &alone, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(alone, SIMWS_Q_PAGES), 3u);
    EXPECT_EQ(Q(alone, SIMWS_Q_PARENT), 0u);

    struct Bad {
        const char *name;
        ULONG object, target, want;
    };
    const std::vector<Bad> bad = {
        {"a set under its own document", set0, doc, SIMWS_RC_WRONG_KIND},
        {"a set under itself", set0, set0, SIMWS_RC_WRONG_KIND},
        {"a document under a page", doc, Page(send, 0), SIMWS_RC_WRONG_KIND},
        {"an unknown object", 999999, set0, SIMWS_RC_BAD_HANDLE},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(move(b.object, SIMWS_WHERE_APPEND, b.target, &rc), b.want) << b.name;

    // Emptying keeps the set; its objects are gone.
    const ULONG page = Page(doc, 0);
    ASSERT_EQ(del(set0, SIMWS_DEL_CHILDREN, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(set0, SIMWS_Q_PAGES), 0u);
    ULONG v = 0;
    EXPECT_EQ(query(page, 0, SIMWS_Q_KIND, &v, &rc), SIMWS_RC_BAD_HANDLE);
    EXPECT_EQ(query(doc, 0, SIMWS_Q_KIND, &v, &rc), SIMWS_RC_BAD_HANDLE);
    ASSERT_EQ(del(send, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    EXPECT_EQ(query(send, 0, SIMWS_Q_KIND, &v, &rc), SIMWS_RC_BAD_HANDLE);
    ASSERT_EQ(del(alone, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
}

TEST_F(WorkingSets, ReadOnlyDocumentsRefuseEdits)
{
    const uint32_t forDisplay[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, 0x60000000u, 0x80000000u, 0, 0};
    const ULONG doc = Load(tm::MakeTiff(Specs(2, 1)), 1, set0, forDisplay);
    Rc rc;
    EXPECT_EQ(del(Page(doc, 0), SIMWS_DEL_OBJECT, &rc), SIMWS_RC_READ_ONLY);
    ULONG code = 0;
    Load(tm::MakeTiff(Specs(1, 1)), 1, doc, nullptr, SIMWS_LOAD_OBJECT, &code);
    EXPECT_EQ(code, SIMWS_RC_READ_ONLY);
    Load(pages::EncodeAnnotations({}), 1, Page(doc, 0), nullptr, SIMWS_LOAD_ANNOT, &code);
    EXPECT_EQ(code, SIMWS_RC_READ_ONLY);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 2u);
    const uint32_t wrongSize[8] = {31, 0, 0, 0, 0, 0, 0, 0};
    Load(tm::MakeTiff(Specs(1, 1)), 1, set0, wrongSize, SIMWS_LOAD_OBJECT, &code);
    EXPECT_EQ(code, SIM_RC_BAD_ARGUMENT);
}

TEST_F(WorkingSets, CallsThatAreRefused)
{
    const std::string part = tm::MakeTiff(Specs(1, 1));
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(part.size()), const_cast<char *>(part.data())};
    SIMWSMEMBLOCK badMem{SIMWS_MEMBLOCK_SIZE + 1, 1, static_cast<ULONG>(part.size()), const_cast<char *>(part.data())};
    SIMWSMEMBLOCK huge{SIMWS_MEMBLOCK_SIZE, 1, SIMWS_PART_MAX + 1, const_cast<char *>(part.data())};
    const char libraryRef[32] = {};
    ULONG h = 0, v = 0;
    Rc rc;
    SIMRCHEAD wrongRecord{SIM_RC_STRUCT - 4, 0};
    struct Case {
        const char *name;
        ULONG got, want;
    };
    const std::vector<Case> cases = {
        {"a record of another size", create(0, 0, 0, &h, &wrongRecord), SIM_RC_BAD_RECORD},
        {"no record", query(set0, 0, SIMWS_Q_PAGES, &v, nullptr), SIM_RC_BAD_RECORD},
        {"a library part",
         load(1, 1, SIMWS_WHERE_APPEND, set0, nullptr, SIMWS_SRC_LIBRARY, libraryRef, &h, nullptr, &rc),
         SIMWS_RC_NOT_HERE},
        {"a memory block of another size",
         load(1, 1, SIMWS_WHERE_APPEND, set0, nullptr, SIMWS_SRC_MEMORY, &badMem, &h, nullptr, &rc),
         SIM_RC_BAD_ARGUMENT},
        {"a part past the limit",
         load(1, 1, SIMWS_WHERE_APPEND, set0, nullptr, SIMWS_SRC_MEMORY, &huge, &h, nullptr, &rc), SIMWS_RC_TOO_LARGE},
        {"an unknown target", load(1, 1, SIMWS_WHERE_APPEND, 999999, nullptr, SIMWS_SRC_MEMORY, &mem, &h, nullptr, &rc),
         SIMWS_RC_BAD_HANDLE},
        {"an unknown load kind",
         load(2, 1, SIMWS_WHERE_APPEND, set0, nullptr, SIMWS_SRC_MEMORY, &mem, &h, nullptr, &rc), SIM_RC_BAD_ARGUMENT},
        {"an unknown query", query(set0, 0, 99, &v, &rc), SIM_RC_UNKNOWN_QUERY},
        {"a store into the library", store(set0, 1, 0, SIMWS_STORE_LIBRARY, &mem, 0, &rc), SIMWS_RC_NOT_HERE},
        {"a delete of an unknown object", del(999999, 0, &rc), SIMWS_RC_BAD_HANDLE},
        {"an event without a window", createEvent(set0, 1, 1, 1, nullptr, 0, 5102, &h, &rc), SIM_RC_BAD_ARGUMENT},
        {"an unknown event", deleteEvent(999999, &rc), SIMWS_RC_BAD_HANDLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // A stand-alone load makes a set of its own.
    ASSERT_EQ(load(1, 1, SIMWS_WHERE_ALONE, 0, nullptr, SIMWS_SRC_MEMORY, &mem, &h, nullptr, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(h, SIMWS_Q_KIND), SIMWS_KIND_SET);
    EXPECT_EQ(Q(h, SIMWS_Q_PAGES), 1u);
    const ULONG page = Page(h, 0);
    EXPECT_EQ(set(page, SIMWS_SET_STATE, SIMWS_VALUE(3), &rc), SIM_RC_BAD_ARGUMENT);
    ASSERT_EQ(set(page, SIMWS_SET_STATE, SIMWS_VALUE(SIMWS_STATE_HIDDEN), &rc), SIM_RC_OK);
    EXPECT_EQ(Q(page, SIMWS_Q_STATE), SIMWS_STATE_HIDDEN);
    EXPECT_EQ(del(h, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
}

TEST_F(WorkingSets, ClassTable)
{
    Rc rc;
    SIMWSCCPROC proc{SIMWS_CCPROC_SIZE, 9, 9};
    struct Case {
        ULONG cls;
        ULONG kind;
    };
    ASSERT_EQ(setClass(44, nullptr, 0, nullptr, 0, nullptr, &rc), SIM_RC_OK);
    ASSERT_EQ(setClass(2, nullptr, 0, nullptr, 0, nullptr, &rc), SIM_RC_OK);
    for (const Case &c : std::vector<Case>{{1, SIMWS_HANDLER_BUILTIN},
                                           {51, SIMWS_HANDLER_BUILTIN},
                                           {44, SIMWS_HANDLER_OUTSIDE},
                                           {2, SIMWS_HANDLER_OUTSIDE},
                                           {45, SIMWS_HANDLER_NONE}}) {
        ASSERT_EQ(ccProc(c.cls, &proc, &rc), SIM_RC_OK);
        EXPECT_EQ(proc.ulKind, c.kind) << c.cls;
    }
    // A TIFF class handled outside shows as a placeholder, not as its pages.
    const ULONG doc = Load(tm::MakeTiff(Specs(2, 1)), 2, set0);
    EXPECT_EQ(Q(doc, SIMWS_Q_DISPLAYABLE), 0u);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 1u);
    // A handler module that cannot be loaded, or a name that is no plain module name.
    EXPECT_EQ(setClass(46, "NOSUCHMD", 0, nullptr, 0, nullptr, &rc), SIMWS_RC_HANDLER_LOAD);
    EXPECT_EQ(setClass(46, "../x", 0, nullptr, 0, nullptr, &rc), SIMWS_RC_HANDLER_LOAD);
    proc.ulStruct = 8;
    EXPECT_EQ(ccProc(1, &proc, &rc), SIM_RC_BAD_ARGUMENT);
}

// The content replaced by a program's file, and a page replaced by an image file.
TEST_F(WorkingSets, ContentFromFilesAndPagesReplaced)
{
    const ULONG doc = Load(tm::MakeTiff(Specs(2, 1)), 1, set0);
    const auto specs = Specs(3, 20);
    const std::string newer = tm::MakeTiff(specs);
    const std::string file = root + "/edited.tif";
    std::ofstream(file, std::ios::binary) << newer;
    SIMWSFILEREC rec{file.c_str(), SIMWS_FILEREC_KIND};
    Rc rc;
    ASSERT_EQ(set(Page(doc, 0), SIMWS_SET_FILE, &rec, &rc), SIM_RC_OK);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 3u);
    EXPECT_EQ(Q(doc, SIMWS_Q_CHANGED), 1u);
    EXPECT_TRUE(Decodes(Page(doc, 2), specs[2]));
    SIMWSCONTENT content{SIMWS_CONTENT_SIZE, nullptr, 0};
    ASSERT_EQ(query(doc, 1, SIMWS_Q_CONTENT, &content, &rc), SIM_RC_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(content.pData), content.ulLength), newer);
    freeMem(content.pData, &rc);
    // A link is not followed; a missing file changes nothing.
    const std::string link = root + "/link.tif";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    SIMWSFILEREC viaLink{link.c_str(), SIMWS_FILEREC_KIND};
    EXPECT_EQ(set(doc, SIMWS_SET_FILE, &viaLink, &rc), SIMWS_RC_BAD_FILE);
    SIMWSFILEREC missing{"/no/such/file", SIMWS_FILEREC_KIND};
    EXPECT_EQ(set(doc, SIMWS_SET_FILE, &missing, &rc), SIMWS_RC_BAD_FILE);
    EXPECT_EQ(Q(doc, SIMWS_Q_PAGES), 3u);

    // One page's image replaced by a one-page TIFF; the document is written anew.
    const auto one = Specs(1, 40);
    const std::string page = tm::MakeTiff(one);
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(page.size()), const_cast<char *>(page.data())};
    ASSERT_EQ(set(Page(doc, 1), SIMWS_SET_PAGE, &mem, &rc), SIM_RC_OK);
    const ULONG again = Load(Stored(doc, 1), 1, set0);
    EXPECT_TRUE(Decodes(Page(again, 0), specs[0]));
    EXPECT_TRUE(Decodes(Page(again, 1), one[0]));
    SIMWSMEMBLOCK junk{SIMWS_MEMBLOCK_SIZE, 1, 5, const_cast<char *>("words")};
    EXPECT_EQ(set(Page(doc, 1), SIMWS_SET_PAGE, &junk, &rc), SIMWS_RC_BAD_FILE);
}

// The display decodes on its worker while the window thread edits the same set.
TEST_F(WorkingSets, DecodesRunWhileTheTreeChanges)
{
    const auto specs = Specs(4, 11);
    const ULONG doc = Load(tm::MakeTiff(specs), 1, set0);
    std::vector<ULONG> pagesOf;
    for (ULONG i = 0; i < 4; ++i)
        pagesOf.push_back(Page(doc, i));
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                const ULONG i = static_cast<ULONG>((round + t) % 4);
                if (!Decodes(pagesOf[i], specs[i]))
                    ++wrong;
            }
        });
    const std::string note = pages::EncodeAnnotations({{1, pages::AnnotationKind::Note, 1, 1, 1, 1, 0, "x"}});
    for (int round = 0; round < 30; ++round) {
        const ULONG a = Load(note, 1, pagesOf[round % 4], nullptr, SIMWS_LOAD_ANNOT);
        Load(tm::MakeTiff(Specs(1, 0)), 1, set0);
        Rc rc;
        EXPECT_EQ(del(a, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WorkingSets, EventRegistrations)
{
    Rc rc;
    ULONG reg = 0, other = 0;
    const ULONG code = createEvent(set0, 1, SIMWS_EVENT_ADDED, 1, nullptr, 0x12345, 5102, &reg, &rc);
    if (code == SIMWS_RC_NOT_HERE)
        GTEST_SKIP() << "built without the window layer: events are not offered";
    ASSERT_EQ(code, SIM_RC_OK);
    ASSERT_EQ(createEvent(set0, 1, SIMWS_EVENT_LEAF, 1, nullptr, 0x12345, 5099, &other, &rc), SIM_RC_OK);
    EXPECT_NE(reg, other);
    // Changes with registrations on the set go on; the window that is gone misses them.
    Load(tm::MakeTiff(Specs(1, 0)), 1, set0);
    EXPECT_EQ(deleteEvent(reg, &rc), SIM_RC_OK);
    EXPECT_EQ(deleteEvent(reg, &rc), SIMWS_RC_BAD_HANDLE);
    // A registration's handle is no object's.
    ULONG v = 0;
    EXPECT_EQ(query(other, 0, SIMWS_Q_KIND, &v, &rc), SIMWS_RC_BAD_HANDLE);
    // Deleting the set ends its registrations.
    ASSERT_EQ(del(set0, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    set0 = 0;
    EXPECT_EQ(deleteEvent(other, &rc), SIMWS_RC_BAD_HANDLE);
}

} // namespace
