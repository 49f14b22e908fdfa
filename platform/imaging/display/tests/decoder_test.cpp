/*
 * The display's decoder: the window thread never waits, the shown page comes
 * first, pages ahead are decoded up to what is kept, and the cache never
 * holds more than it may.
 */
#include "decoder.h"
#include "pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kqz::display::Decoder;
using namespace testpages;

std::vector<uint32_t> Objects(const Source &s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.Count(); ++i)
        out.push_back(s.Info(i).object);
    return out;
}

struct Counted {
    std::atomic<int> ready{0};
    Decoder::Notify Notify()
    {
        return [this](uint32_t) { ++ready; };
    }
};

// A decoder over test pages, with what it has told.
struct Decoding {
    Decoding(int pages, size_t ahead, size_t kept) : src(Pages(pages)), dec(src, n.Notify()), objects(Objects(src))
    {
        dec.SetBounds(ahead, kept);
    }
    Source src;
    Counted n;
    Decoder dec;
    std::vector<uint32_t> objects;
};

TEST(DisplayDecoder, WantNeverWaitsForADecodeAndTheShownPageComesFirst)
{
    Source src(Pages(6));
    src.Gate(false);
    Counted n;
    Decoder dec(src, n.Notify());
    dec.SetBounds(2, 4);
    const auto objects = Objects(src);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dec.Want(objects, 3), nullptr) << "nothing is decoded yet";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "the caller waited";
    src.Gate(true);
    ASSERT_TRUE(WaitFor([&] { return n.ready == 3; }));
    const auto order = src.Order();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], objects[3]) << "the page shown is decoded before those ahead";
    EXPECT_EQ(order[1], objects[4]);
    EXPECT_EQ(order[2], objects[5]);
    ASSERT_NE(dec.Want(objects, 3), nullptr);
    EXPECT_FALSE(dec.Want(objects, 3)->image.isNull());
}

// Pages decoded once the decoder knows where pages are shown come reduced for it, the one
// waited for and those ahead; pages decoded before come as they are.
TEST(DisplayDecoder, PagesAreReducedForWherePagesAreShown)
{
    Decoding d(4, 1, 4);
    Counted &n = d.n;
    Decoder &dec = d.dec;
    const auto &objects = d.objects;
    dec.Want(objects, 0);
    ASSERT_TRUE(WaitFor([&] { return n.ready == 2; })) << "page 1 and the one ahead";

    const QSize area(200, 200);
    dec.ShowAt(area, kqz::display::ViewSettings{});
    dec.Want(objects, 2);
    ASSERT_TRUE(WaitFor([&] { return n.ready == 4; }));
    const auto waited = dec.Want(objects, 2), ahead = dec.Want(objects, 3);
    ASSERT_TRUE(waited && ahead);
    EXPECT_FALSE(waited->reduced.isNull()) << "the page waited for";
    ASSERT_FALSE(ahead->reduced.isNull()) << "the page ahead";
    EXPECT_EQ(ahead->reduced.size(),
              ahead->image.size() * kqz::display::Scale(ahead->image.size(), area, kqz::display::ViewSettings{}));
    EXPECT_TRUE(dec.Want(objects, 1)->reduced.isNull()) << "decoded ahead before the area was known";
}

// Walking through pages with several bounds: never more held than kept, the shown page held,
// pages ahead decoded only as far as what is kept allows.
TEST(DisplayDecoder, TheCacheKeepsItsBoundWhilePagesAreWalked)
{
    struct Case {
        size_t ahead, kept, pages;
        size_t wantAheadHeld; // pages after the last shown one held at the end
    };
    const Case cases[] = {
        {1, 3, 10, 1}, {2, 3, 10, 2}, {5, 3, 10, 2}, // ahead beyond kept - 1 is not decoded
        {0, 1, 6, 0},  {3, 8, 5, 0},                 // the last page has nothing after it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ahead " << c.ahead << " kept " << c.kept);
        Source src(Pages(static_cast<int>(c.pages)));
        Counted n;
        Decoder dec(src, n.Notify());
        dec.SetBounds(c.ahead, c.kept);
        const auto objects = Objects(src);
        const size_t last = std::min<size_t>(c.pages - 1, 7);
        for (size_t i = 0; i <= last; ++i) {
            dec.Want(objects, i);
            ASSERT_TRUE(WaitFor([&] { return dec.Want(objects, i) != nullptr; })) << i;
            EXPECT_LE(dec.CachedObjects().size(), c.kept) << "at page " << i;
        }
        // Let the pages ahead arrive.
        const size_t wantHeld = std::min(c.wantAheadHeld, c.pages - 1 - last);
        WaitFor(
            [&] {
                const auto held = dec.CachedObjects();
                return std::count_if(held.begin(), held.end(), [&](uint32_t o) {
                           return std::find(objects.begin() + last + 1, objects.end(), o) != objects.end();
                       }) >= static_cast<long>(wantHeld);
            },
            2000);
        const auto held = dec.CachedObjects();
        EXPECT_LE(held.size(), c.kept);
        EXPECT_NE(std::find(held.begin(), held.end(), objects[last]), held.end()) << "the shown page was given up";
        const long ahead = std::count_if(held.begin(), held.end(), [&](uint32_t o) {
            return std::find(objects.begin() + last + 1, objects.end(), o) != objects.end();
        });
        EXPECT_EQ(ahead, static_cast<long>(wantHeld));
    }
}

TEST(DisplayDecoder, APageHeldIsNotDecodedAgainAndAForgottenOneIs)
{
    Source src(Pages(3));
    Counted n;
    Decoder dec(src, n.Notify());
    dec.SetBounds(0, 3);
    const auto objects = Objects(src);
    for (size_t i : {0u, 1u, 0u, 1u}) {
        dec.Want(objects, i);
        ASSERT_TRUE(WaitFor([&] { return dec.Want(objects, i) != nullptr; }));
    }
    EXPECT_EQ(src.Decodes(), 2);
    dec.Forget(objects[0]);
    dec.Want(objects, 0);
    ASSERT_TRUE(WaitFor([&] { return dec.Want(objects, 0) != nullptr; }));
    EXPECT_EQ(src.Decodes(), 3);
}

std::string FirstLine(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Threads of this process started as plain threads (they keep the process's name; Qt's and the
// window system's name their own).
size_t Threads()
{
    const std::string name = FirstLine("/proc/self/comm");
    size_t n = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        n += FirstLine(task.path() / "comm") == name;
    return n;
}

// A decoder's worker and its bands live as long as it, across pages, and go with it.
TEST(DisplayDecoder, ItsThreadsServeEveryPageAndEndWithIt)
{
    // Bilevel pages, which are reduced in bands.
    std::vector<TestPage> pages = Pages(3);
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].bytes = Encoded(PageImage(static_cast<int>(i) + 1).convertToFormat(QImage::Format_Mono));
    const size_t before = Threads();
    {
        Source src(pages);
        Counted n;
        Decoder dec(src, n.Notify());
        dec.SetBounds(2, 3);
        dec.ShowAt(QSize(60, 80), {}); // smaller than the pages: each one is reduced
        const auto objects = Objects(src);
        const size_t running = Threads();
        EXPECT_GE(running, before + 1 + kqz::display::BandPool::kBands);
        for (size_t i = 0; i < objects.size(); ++i) {
            dec.Want(objects, i);
            ASSERT_TRUE(WaitFor([&] { return dec.Want(objects, i) != nullptr; })) << i;
            const auto page = dec.Want(objects, i);
            EXPECT_EQ(page->image.format(), QImage::Format_Mono) << i;
            EXPECT_FALSE(page->reduced.isNull()) << i;
        }
        EXPECT_EQ(Threads(), running) << "no thread started for a page";
    }
    EXPECT_EQ(Threads(), before) << "no thread left behind";
}

// Moving on drops what was queued for the page left: a slow document is not decoded whole.
TEST(DisplayDecoder, PagesQueuedForAPageLeftAreNotDecoded)
{
    Source src(Pages(8));
    src.Gate(false);
    Counted n;
    Decoder dec(src, n.Notify());
    dec.SetBounds(3, 8);
    const auto objects = Objects(src);
    dec.Want(objects, 0); // 0 goes to the worker; 1 to 3 wait
    ASSERT_TRUE(WaitFor([&] { return true; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dec.Want(objects, 6); // 6 and 7 replace them
    src.Gate(true);
    ASSERT_TRUE(WaitFor([&] { return dec.Want(objects, 6) != nullptr && dec.CachedObjects().size() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint32_t o : src.Order())
        EXPECT_TRUE(o == objects[0] || o == objects[6] || o == objects[7]) << o;
}

} // namespace
