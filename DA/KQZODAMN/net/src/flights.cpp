// The registry of requests in flight. A transaction worker registers what its
// request lets the object endpoint do before the request leaves, and
// withdraws it when the library server's answer is in: by then every object
// server the request involved has finished with the endpoint.
#include "dapnet.h"

#include <algorithm>

namespace kqz::danet {

Flights::Ticket::Ticket(Ticket &&other) noexcept : owner_(other.owner_), id_(other.id_)
{
    other.owner_ = nullptr;
    other.id_ = 0;
}

Flights::Ticket &Flights::Ticket::operator=(Ticket &&other) noexcept
{
    if (this != &other) {
        End();
        owner_ = other.owner_;
        id_ = other.id_;
        other.owner_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

Flights::Ticket::~Ticket()
{
    End();
}

void Flights::Ticket::End()
{
    if (owner_)
        owner_->End(id_);
    owner_ = nullptr;
    id_ = 0;
}

Flights::Ticket Flights::Add(Entry e)
{
    Ticket t;
    if (e.named.empty() && e.retrieves == 0)
        return t;
    std::lock_guard lk(mu_);
    t.owner_ = this;
    t.id_ = next_++;
    entries_[t.id_] = std::move(e);
    return t;
}

Flights::Ticket Flights::Begin(std::vector<std::string> storeKeys, uint32_t retrieves)
{
    std::vector<std::string> named = storeKeys;
    return Add(Entry{std::move(storeKeys), std::move(named), retrieves});
}

Flights::Ticket Flights::Hold(std::vector<std::string> storeKeys)
{
    return Add(Entry{{}, std::move(storeKeys), 0});
}

bool Flights::Holds(const std::string &key) const
{
    std::lock_guard lk(mu_);
    for (const auto &[id, e] : entries_)
        if (std::find(e.named.begin(), e.named.end(), key) != e.named.end())
            return true;
    return false;
}

bool Flights::TakeStoreKey(const std::string &key)
{
    std::lock_guard lk(mu_);
    for (auto &[id, e] : entries_) {
        auto it = std::find(e.keys.begin(), e.keys.end(), key);
        if (it != e.keys.end()) {
            e.keys.erase(it);
            return true;
        }
    }
    return false;
}

bool Flights::RetrieveInFlight() const
{
    std::lock_guard lk(mu_);
    for (const auto &[id, e] : entries_)
        if (e.retrieves)
            return true;
    return false;
}

void Flights::End(uint64_t id)
{
    std::lock_guard lk(mu_);
    entries_.erase(id);
}

} // namespace kqz::danet
