/*
 * The display's reading of a working set through DorvWS: page facts, a
 * bilevel page into pixels (every block the module hands out given back),
 * image bytes through Qt's readers, a page the module cannot decode, its
 * annotations, and the changes the person makes passed on as the module's
 * calls. Without the module, or for no working set, there are no pages.
 */
#include "pages.h"
#include "source.h"

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/sim_ws.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

using namespace kqz::display;

// Pages are numbered upward from kPage, so the four pages of the set are objects 61 to 64 and the
// tests name them kPage + 0 to kPage + 3.
constexpr uint32_t kSet = 50, kPage = 61;

// One reading of the counters and last values kept by the test module; outstanding counts the
// blocks handed out and not yet given back.
struct Asked {
    int decodes = 0, outstanding = 0;
    ULONG setCode = 0, setObj = 0, deleted = 0;
    std::string text;
};

class DisplayWorkingSet : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        module_ = root + "/DLL/" SIM_WS_MODULE ".so";
        std::filesystem::copy_file(DSPTEST_WS, module_, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(chmod(module_.c_str(), 0755), 0);
        char fail[256];
        // The fixture holds a handle of its own, so the module can still be asked for its counters
        // after a test has dropped its source.
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &held_), NO_ERROR) << fail;
        const std::string png = testpages::Encoded(testpages::PageImage(4));
        Call<void (*)(const char *, ULONG)>("FakeWsSetImage")(png.data(), static_cast<ULONG>(png.size()));
    }
    void TearDown() override
    {
        DosFreeModule(held_);
        FreshRoot::TearDown();
    }
    // Returns the entry as a pointer of type F and does not call it; the arguments follow at the
    // place of use. It uses EXPECT because gtest's ASSERT macros need a function returning void.
    template <typename F>
    F Call(const char *name)
    {
        PFN fn = nullptr;
        EXPECT_EQ(DosQueryProcAddr(held_, 0, name, &fn), NO_ERROR) << name;
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    }
    // Each call takes a fresh reading: an Asked kept in a variable does not follow later changes,
    // so the tests ask again after each one.
    Asked WhatWasAsked()
    {
        Asked a;
        char text[256] = {};
        Call<void (*)(int *, int *, ULONG *, ULONG *, ULONG *, char *, ULONG)>("FakeWsAsked")(
            &a.decodes, &a.outstanding, &a.setCode, &a.setObj, &a.deleted, text, sizeof text);
        a.text = text;
        return a;
    }
    std::string module_;
    HMODULE held_ = 0;
};

TEST_F(DisplayWorkingSet, PagesAreReadThroughTheModulesEntries)
{
    auto src = WorkingSetSource(kSet);
    ASSERT_EQ(src->Count(), 4u);
    struct Case {
        size_t index;
        uint32_t object, contentClass;
        bool displayable;
    };
    // Displayable goes with the content class, not with whether the bytes decode: page kPage + 3
    // is displayable here, yet its decode below fails with a reason.
    const Case cases[] = {
        {0, kPage, 1, true}, {1, kPage + 1, 1, true}, {2, kPage + 2, 43, false}, {3, kPage + 3, 1, true}};
    for (const Case &c : cases) {
        const PageInfo info = src->Info(c.index);
        EXPECT_EQ(info.object, c.object) << c.index;
        EXPECT_EQ(info.contentClass, c.contentClass) << c.index;
        EXPECT_EQ(info.displayable, c.displayable) << c.index;
    }
    EXPECT_EQ(src->Info(9).object, 0u) << "no such page";

    {
        // The inner block ends the life of tiff, and with it the last use of the image, so
        // outstanding can be seen to go from 1 to 0.
        const Decoded tiff = src->Decode(kPage);
        ASSERT_FALSE(tiff.image.isNull());
        EXPECT_EQ(tiff.image.size(), QSize(16, 8));
        // Setting the alpha byte makes the comparison with qRgb, which is always opaque, depend on
        // the colour alone.
        EXPECT_EQ(tiff.image.pixel(5, 0) | 0xff000000u, qRgb(0, 0, 0)) << "1 is black";
        EXPECT_EQ(tiff.image.pixel(5, 1) | 0xff000000u, qRgb(255, 255, 255));
        // A row of 16 pixels is two bytes, so pixel 15 is the low bit of the second. Read with the
        // bit order reversed, its black would turn up at x = 8.
        EXPECT_EQ(tiff.image.pixel(15, 7) | 0xff000000u, qRgb(0, 0, 0)) << "the leftmost pixel in the high bit";
        EXPECT_EQ(tiff.image.pixel(14, 7) | 0xff000000u, qRgb(255, 255, 255));
        EXPECT_EQ(WhatWasAsked().outstanding, 1) << "the image is the module's block, not a copy of it";
    }
    EXPECT_EQ(WhatWasAsked().outstanding, 0) << "the decoded page went back to the module with its image";

    const Decoded image = src->Decode(kPage + 1);
    EXPECT_EQ(image.image.size(), QSize(400, 560)) << "image bytes through Qt's readers";
    const Decoded damaged = src->Decode(kPage + 3);
    EXPECT_TRUE(damaged.image.isNull());
    EXPECT_EQ(damaged.reason.toStdString(), "A strip lies beyond the part.") << "the module's reason";
    EXPECT_TRUE(src->Decode(kPage + 2).image.isNull());

    const auto notes = src->Annotations(kPage);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, Annotation::Kind::Highlight);
    EXPECT_EQ(notes[0].rect, QRect(2, 3, 4, 5));
    EXPECT_EQ(notes[0].colour, QColor(0xff, 0x80, 0x00));
    EXPECT_EQ(notes[0].text.toStdString(), "checked");
    EXPECT_TRUE(src->Annotations(kPage + 1).empty());
}

TEST_F(DisplayWorkingSet, ADecodedPageOutlivesItsSource)
{
    auto src = WorkingSetSource(kSet);
    // The temporary Decoded is gone at the end of this statement; from here on page alone keeps
    // the block.
    const QImage page = src->Decode(kPage).image;
    src.reset(); // the module's entries go with the source, its block stays the page's
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.pixel(5, 0) | 0xff000000u, qRgb(0, 0, 0));
    EXPECT_EQ(WhatWasAsked().outstanding, 1);
    {
        // QImage copies share their data, so only the end of the last one gives the block back,
        // and page still holds it.
        const QImage gone = page;
    }
    EXPECT_EQ(WhatWasAsked().outstanding, 1) << "a copy's end keeps the block";
}

TEST_F(DisplayWorkingSet, ChangesGoToTheModule)
{
    auto src = WorkingSetSource(kSet);
    Annotation note;
    note.rect = QRect(10, 10, 50, 20);
    note.text = "seen";
    ASSERT_TRUE(src->AddAnnotation(kPage, note));
    Asked a = WhatWasAsked();
    EXPECT_EQ(a.setCode, SIMWS_LOAD_ANNOT) << "a new annotation is loaded onto its page";
    EXPECT_EQ(a.setObj, kPage);
    EXPECT_EQ(a.text, "seen");
    // A handle marks the note as one already in the set: the change is addressed to object 900,
    // with no page named.
    note.handle = 900;
    note.text = "seen again";
    ASSERT_TRUE(src->ChangeAnnotation(note));
    EXPECT_EQ(WhatWasAsked().setObj, 900u);
    EXPECT_EQ(WhatWasAsked().text, "seen again");
    ASSERT_TRUE(src->DeleteAnnotation(900));
    EXPECT_EQ(WhatWasAsked().deleted, 900u);
    // Removing a page arrives as the same kind of delete as an annotation's, so deleted moves from
    // 900 to 62.
    ASSERT_TRUE(src->RemovePage(kPage + 1));
    EXPECT_EQ(WhatWasAsked().deleted, kPage + 1);
    ASSERT_TRUE(src->ReplacePage(kPage, "bytes"));
    EXPECT_EQ(WhatWasAsked().setCode, SIMWS_SET_PAGE);
    EXPECT_FALSE(src->DeleteAnnotation(0)) << "an annotation not yet in the working set";
}

TEST_F(DisplayWorkingSet, WithoutTheModuleOrASetThereAreNoPages)
{
    // The module is still loaded here, so the count of 0 comes from the null set alone.
    EXPECT_EQ(WorkingSetSource(0)->Count(), 0u);
    // Both the handle and the file have to go, or the source could still reach the module.
    DosFreeModule(held_);
    held_ = 0;
    ASSERT_EQ(unlink(module_.c_str()), 0);
    // The build's own DorvWS may exist: the fresh root's is gone, so a set of this module is unknown.
    EXPECT_EQ(WorkingSetSource(kSet)->Count(), 0u);
    char fail[256];
    std::filesystem::copy_file(DSPTEST_WS, module_);
    // Loaded again so that TearDown has a live handle to free.
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &held_), NO_ERROR);
}

} // namespace
