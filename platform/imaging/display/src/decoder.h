/*
 * The display's decoding: one worker thread and a bounded cache of decoded pages.
 *
 * The window thread says which page it shows (Want) and gets the decoded page
 * at once when it is cached, never waiting; otherwise the page, and the pages
 * after it up to the ahead count, are queued for the worker, which decodes
 * them one at a time, the shown page first, and tells the window thread
 * (Notify, on the worker thread) when one is ready. At most `kept` decoded
 * pages are held; the one shown last is never the one given up.
 */
#ifndef KQZ_DISPLAY_DECODER_H
#define KQZ_DISPLAY_DECODER_H

#include "source.h"
#include "view.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kqz::display {

constexpr size_t kDefaultAhead = 1;
constexpr size_t kDefaultKept = 4;
constexpr size_t kMaxAhead = 64;
constexpr size_t kMaxKept = 256;

class Decoder {
public:
    using Notify = std::function<void(uint32_t object)>;
    Decoder(const PageSource &source, Notify notify);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Bounds within 0..kMaxAhead and 1..kMaxKept; pages ahead beyond what is kept are not decoded.
    void SetBounds(size_t ahead, size_t kept);
    size_t Ahead() const;
    size_t Kept() const;

    // The page shown is objects[index]; the ones after it are decoded ahead (an object of 0 is
    // not decoded). Null until ready.
    std::shared_ptr<const Decoded> Want(const std::vector<uint32_t> &objects, size_t index);
    // Where pages are shown now: pages decoded from now on are also reduced for it (Reduce).
    void ShowAt(QSize area, const ViewSettings &view);
    // A page whose content changed: its decoded form is dropped.
    void Forget(uint32_t object);
    void ForgetAll();

    std::vector<uint32_t> CachedObjects() const;
    uint64_t Decodes() const; // pages decoded since the start

private:
    void Run();
    void Trim(); // under m_

    const PageSource &source_;
    Notify notify_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<uint32_t> queue_;
    struct Entry {
        std::shared_ptr<const Decoded> page;
        uint64_t used = 0;
    };
    std::map<uint32_t, Entry> cache_;
    uint64_t clock_ = 0;
    uint32_t current_ = 0;
    uint32_t busy_ = 0; // being decoded
    QSize area_;        // empty: pages are not reduced
    ViewSettings view_;
    size_t ahead_ = kDefaultAhead, kept_ = kDefaultKept;
    uint64_t decodes_ = 0;
    bool stop_ = false;
    BandPool bands_; // the worker's, for reducing pages; ended after it
    std::thread worker_;
};

} // namespace kqz::display

#endif
