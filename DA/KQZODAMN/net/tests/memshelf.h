// A shelf kept in memory for the endpoint's tests and fuzz target: parts by
// key, served once; a part may claim a size it does not have, to stand for
// one larger than any message.
#ifndef KQZ_DANET_MEMSHELF_H
#define KQZ_DANET_MEMSHELF_H

#include "dapnet.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace kqz::danet::testing {

// One mutex covers the methods that touch parts. The alloc and drop callbacks run with it held, so
// they must not call back into the shelf. Tests also reach the public maps directly, without the
// lock, which needs no other thread at work.
class MemoryShelf : public Shelf {
public:
    std::map<std::string, std::string> parts;
    std::map<std::string, uint32_t> claimedSize;

    APIRET Keep(const std::string &key, std::span<const uint8_t> bytes) override
    {
        std::lock_guard lk(mu_);
        parts[key].assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return 0;
    }
    APIRET Serve(const std::string &key, const std::function<uint8_t *(uint32_t n)> &alloc) override
    {
        std::lock_guard lk(mu_);
        auto it = parts.find(key);
        if (it == parts.end())
            return kRcNotFound;
        const auto claimed = claimedSize.find(key);
        // The claim decides how much room is asked for, while the copy below takes the part's real
        // bytes; so a claim must not be smaller than the part.
        const uint32_t n = claimed != claimedSize.end() ? claimed->second : static_cast<uint32_t>(it->second.size());
        uint8_t *room = alloc(n);
        if (!room)
            return kRcNoMemory;
        std::memcpy(room, it->second.data(), it->second.size());
        // Reached only when room was given: a refused part stays for a later request.
        parts.erase(it);
        return 0;
    }
    void Withdraw(const std::string &key, uint32_t) override
    {
        std::lock_guard lk(mu_);
        parts.erase(key);
    }
    uint32_t FreeIf(const std::function<bool(const HeldPart &)> &drop) override
    {
        std::lock_guard lk(mu_);
        uint32_t freed = 0;
        for (auto it = parts.begin(); it != parts.end();) {
            HeldPart p;
            // Only the key is set; a drop that looks at the other fields sees their defaults.
            p.key = it->first;
            if (drop(p)) {
                it = parts.erase(it);
                ++freed;
            } else {
                ++it;
            }
        }
        return freed;
    }
    APIRET Give(uint32_t, uint32_t) override { return 0; }
    void ReleaseAll() override
    {
        std::lock_guard lk(mu_);
        parts.clear();
    }
    size_t Count(const std::string &key)
    {
        std::lock_guard lk(mu_);
        return parts.count(key);
    }
    std::string Part(const std::string &key)
    {
        std::lock_guard lk(mu_);
        auto it = parts.find(key);
        // A missing part and an empty one both give an empty string; Count tells them apart.
        return it == parts.end() ? std::string() : it->second;
    }

private:
    std::mutex mu_;
};

} // namespace kqz::danet::testing

#endif
