/*
 * Pages for the display's tests: image files made here, and a source that
 * serves them as a working set would, counting its decodes.
 */
#ifndef KQZ_DISPLAY_TEST_PAGES_H
#define KQZ_DISPLAY_TEST_PAGES_H

#include "source.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testpages {

using kqz::display::Annotation;
using kqz::display::Decoded;
using kqz::display::PageInfo;

constexpr uint32_t kFirstObject = 1001; // page objects are never their page numbers

// A page of n: white, a black block whose place tells the page, a mark in one corner so that
// every quarter turn draws differently.
inline QImage PageImage(int n, QSize size = QSize(400, 560))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The block moves 30 pixels right and 40 down per page: page 1 has it at (50, 100), page 3 at
    // (110, 180). The place repeats every ten pages, so pages 1 and 11 look alike. At the default
    // size even the furthest place, (290, 420), lies wholly on the page; a much smaller size can
    // cut the block off.
    p.fillRect(QRect(20 + 30 * (n % 10), 60 + 40 * (n % 10), 90, 90), Qt::black);
    p.fillRect(QRect(0, 0, size.width() / 3, 16), Qt::black);
    return img;
}

inline std::string Encoded(const QImage &img, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    // The length is passed because image bytes hold zeros, at which a plain C string would end.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Filled by position in braces, so the order of the fields matters; a page that names no document
// gets 0.
struct TestPage {
    uint32_t object = 0;
    uint32_t contentClass = 1;
    bool displayable = true;
    std::string bytes;
    std::vector<Annotation> notes;
    uint32_t document = 0;
};

// Page i, counted from 0, gets object 1001 + i and the picture of number i + 1: Pages(3) gives
// objects 1001 to 1003.
inline std::vector<TestPage> Pages(int count)
{
    std::vector<TestPage> out;
    for (int i = 0; i < count; ++i)
        out.push_back({kFirstObject + static_cast<uint32_t>(i), 1, true, Encoded(PageImage(i + 1)), {}});
    return out;
}

// One mutex guards the pages, the gate and the counts, and readers get copies, so a test can
// change the set while other threads decode.
class Source final : public kqz::display::PageSource {
public:
    explicit Source(std::vector<TestPage> pages) : pages_(std::move(pages)) {}
    size_t Count() const override
    {
        std::lock_guard lk(m_);
        return pages_.size();
    }
    PageInfo Info(size_t i) const override
    {
        std::lock_guard lk(m_);
        return i < pages_.size()
                   ? PageInfo{pages_[i].object, pages_[i].contentClass, pages_[i].displayable, pages_[i].document}
                   : PageInfo{};
    }
    std::vector<Annotation> Annotations(uint32_t object) const override
    {
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            if (p.object == object)
                return p.notes;
        return {};
    }
    Decoded Decode(uint32_t object) const override
    {
        std::string bytes;
        {
            // The wait gives the mutex up, so the other methods go on working while decodes are
            // held. A held decode is neither counted nor listed until the gate opens.
            std::unique_lock lk(m_);
            gate_.wait(lk, [&] { return open_; });
            ++decodes_;
            decoded_.push_back(object);
            for (auto &p : pages_)
                if (p.object == object)
                    bytes = p.bytes;
        }
        // Decoded from a copy with the mutex released, so decodes can overlap. An unknown object
        // leaves the bytes empty, which come back as a reason without an image.
        return kqz::display::DecodeImageBytes(bytes);
    }
    bool RemovePage(uint32_t object) override
    {
        std::lock_guard lk(m_);
        auto n = std::erase_if(pages_, [&](const TestPage &p) { return p.object == object; });
        return n == 1;
    }
    bool AddAnnotation(uint32_t object, const Annotation &a) override
    {
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            if (p.object == object) {
                p.notes.push_back(a);
                // The caller's handle is replaced. Numbers run on across all pages, so a change or
                // deletion needs the handle alone to find its note.
                p.notes.back().handle = nextNote_++;
                return true;
            }
        return false;
    }
    bool ChangeAnnotation(const Annotation &a) override
    {
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            for (auto &n : p.notes)
                if (n.handle == a.handle) {
                    n = a;
                    return true;
                }
        return false;
    }
    bool DeleteAnnotation(uint32_t handle) override
    {
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            if (std::erase_if(p.notes, [&](const Annotation &n) { return n.handle == handle; }))
                return true;
        return false;
    }
    bool ReplacePage(uint32_t object, const std::string &bytes) override
    {
        // Bytes that do not decode are refused before the lock is taken, and the page keeps its
        // old ones. Add and ReplaceAll make no such check, so a test can put in a damaged page.
        if (kqz::display::DecodeImageBytes(bytes).image.isNull())
            return false;
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            if (p.object == object) {
                p.bytes = bytes;
                return true;
            }
        return false;
    }
    bool AddPages(const std::string &bytes) override
    {
        if (kqz::display::DecodeImageBytes(bytes).image.isNull())
            return false;
        std::lock_guard lk(m_);
        // With three pages present the new object is 1504, clear of the numbers a short Pages list
        // uses.
        pages_.push_back({kFirstObject + 500 + static_cast<uint32_t>(pages_.size()), 1, true, bytes, {}});
        return true;
    }
    std::string Bytes(uint32_t object) const
    {
        std::lock_guard lk(m_);
        for (auto &p : pages_)
            if (p.object == object)
                return p.bytes;
        return {};
    }
    // Decodes wait while the gate is shut.
    void Gate(bool open)
    {
        {
            std::lock_guard lk(m_);
            // Set under the mutex, or a decode that has just found the gate shut could miss the
            // wake-up and sleep on.
            open_ = open;
        }
        gate_.notify_all();
    }
    void Add(TestPage p)
    {
        std::lock_guard lk(m_);
        pages_.push_back(std::move(p));
    }
    // All pages at once taken by others, as a set does that is loaded with another document.
    void ReplaceAll(std::vector<TestPage> pages)
    {
        std::lock_guard lk(m_);
        // The gate, the decode counts and the next note number carry over.
        pages_ = std::move(pages);
    }
    int Decodes() const
    {
        std::lock_guard lk(m_);
        return decodes_;
    }
    std::vector<uint32_t> Order() const
    {
        std::lock_guard lk(m_);
        return decoded_;
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable gate_;
    std::vector<TestPage> pages_;
    bool open_ = true;
    uint32_t nextNote_ = 1;
    mutable int decodes_ = 0;
    mutable std::vector<uint32_t> decoded_;
};

// The condition is tried before the clock, so one that already holds succeeds even with ms at 0,
// and one that comes true during the last sleep still counts.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testpages

#endif
