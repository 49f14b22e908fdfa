/*
 * The display's decoding worker and its bounded cache (decoder.h).
 */
#include "decoder.h"

#include <algorithm>

namespace kqz::display {

Decoder::Decoder(const PageSource &source, Notify notify) : source_(source), notify_(std::move(notify))
{
    // Started in the body, when the members are already initialised, since Run uses them at once.
    worker_ = std::thread([this] { Run(); });
}

Decoder::~Decoder()
{
    {
        std::lock_guard lk(m_);
        stop_ = true;
        // Pages still waiting are dropped, so the join below waits at most for the decode or
        // notification under way.
        queue_.clear();
    }
    cv_.notify_all();
    worker_.join();
}

void Decoder::SetBounds(size_t ahead, size_t kept)
{
    std::lock_guard lk(m_);
    ahead_ = std::min(ahead, kMaxAhead);
    // At least one page is kept: Want computes kept_ - 1 without a sign, and 0 would wrap to a
    // huge number.
    kept_ = std::clamp<size_t>(kept, 1, kMaxKept);
    Trim();
}

size_t Decoder::Ahead() const
{
    std::lock_guard lk(m_);
    return ahead_;
}

size_t Decoder::Kept() const
{
    std::lock_guard lk(m_);
    return kept_;
}

std::shared_ptr<const Decoded> Decoder::Want(const std::vector<uint32_t> &objects, size_t index)
{
    // Object 0 stands for a page not decoded here; the queue and the current page then stay as
    // they were.
    if (index >= objects.size() || objects[index] == 0)
        return nullptr;
    std::shared_ptr<const Decoded> shown;
    {
        std::lock_guard lk(m_);
        current_ = objects[index];
        queue_.clear(); // what was wanted for an earlier page waits no longer
        // Decoding ahead never pushes out what is shown: at most kept - 1 pages after it.
        const size_t last = std::min(objects.size() - 1, index + std::min(ahead_, kept_ - 1));
        for (size_t i = index; i <= last; ++i) {
            const uint32_t o = objects[i];
            if (o == 0)
                continue; // not decoded here
            auto it = cache_.find(o);
            if (it != cache_.end()) {
                it->second.used = ++clock_;
                if (i == index)
                    shown = it->second.page;
            } else if (o != busy_) {
                // The object in busy_ is not queued again, as its result reaches the cache anyway.
                queue_.push_back(o);
            }
        }
    }
    cv_.notify_one();
    return shown;
}

// Takes effect with the next decode. Pages in the cache, and one being decoded, keep the reduction
// made for the earlier area.
void Decoder::ShowAt(QSize area, const ViewSettings &view)
{
    std::lock_guard lk(m_);
    area_ = area;
    view_ = view;
}

// A page already handed out stays valid for its holder, who shares ownership of it.
void Decoder::Forget(uint32_t object)
{
    std::lock_guard lk(m_);
    cache_.erase(object);
}

void Decoder::ForgetAll()
{
    std::lock_guard lk(m_);
    cache_.clear();
}

std::vector<uint32_t> Decoder::CachedObjects() const
{
    std::lock_guard lk(m_);
    std::vector<uint32_t> out;
    for (auto &[o, e] : cache_)
        out.push_back(o);
    return out;
}

uint64_t Decoder::Decodes() const
{
    std::lock_guard lk(m_);
    return decodes_;
}

// The caller holds m_. The least recently used page goes first, except the current one: with
// stamps 7, 9 and 8, the 7 being current, the 8 goes.
void Decoder::Trim()
{
    while (cache_.size() > kept_) {
        auto victim = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->first != current_ && (victim == cache_.end() || it->second.used < victim->second.used))
                victim = it;
        if (victim == cache_.end())
            return;
        cache_.erase(victim);
    }
}

void Decoder::Run()
{
    std::unique_lock lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        const uint32_t object = queue_.front();
        queue_.pop_front();
        // An object listed twice in one request is queued twice; the second is passed over here.
        if (cache_.count(object))
            continue;
        busy_ = object;
        // Copied under the lock, because ShowAt may change both while the decode runs without it.
        const QSize area = area_;
        const ViewSettings view = view_;
        lk.unlock();
        Decoded decoded;
        if (area.isEmpty()) {
            decoded = source_.Decode(object);
        } else {
            // A bilevel page is reduced as its rows come; any other page once it is whole.
            RowReducer rows(bands_, area, view);
            decoded = source_.DecodeRows(object, rows);
            decoded.reduced = rows.Take(decoded.image);
            if (decoded.reduced.isNull())
                Reduce(decoded, area, view, &bands_);
        }
        auto page = std::make_shared<const Decoded>(std::move(decoded));
        lk.lock();
        busy_ = 0;
        ++decodes_;
        if (stop_)
            return;
        // The shown page and those ahead of it are the most recent; the shown one wins a tie.
        cache_[object] = Entry{page, object == current_ ? clock_ + 2 : ++clock_};
        if (object == current_)
            clock_ += 2;
        Trim();
        lk.unlock();
        // Called on the worker thread and without the lock, so the receiver can call Want from
        // within it without a deadlock.
        notify_(object);
        lk.lock();
    }
}

} // namespace kqz::display
