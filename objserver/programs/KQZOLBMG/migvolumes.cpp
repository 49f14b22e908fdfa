#include "migvolumes.h"

#include <limits>

namespace kqz::mig {

namespace {
constexpr std::size_t kLabelSize = 32; // a volume label's characters, as the volume table holds them
} // namespace

CycleVolumes::Key CycleVolumes::KeyOf(const char *label, uint32_t serial)
{
    std::string text(label ? label : "");
    if (text.size() > kLabelSize)
        text.resize(kLabelSize);
    return {text, serial};
}

void CycleVolumes::MarkUnavailable(const char *label, uint32_t serial)
{
    unavailable_.insert(KeyOf(label, serial));
}

bool CycleVolumes::Unavailable(const char *label, uint32_t serial) const
{
    return unavailable_.count(KeyOf(label, serial)) != 0;
}

uint16_t CycleVolumes::CheckAvailable(const char *label, uint32_t serial,
                                      const std::function<std::optional<uint16_t>()> &queryState)
{
    const auto it = unavailable_.find(KeyOf(label, serial));
    if (it == unavailable_.end())
        return 0;
    const std::optional<uint16_t> state = queryState();
    if (!state || !Usable(*state))
        return LBS_RC_VOLUME_UNAVAILABLE;
    unavailable_.erase(it);
    return 0;
}

int16_t CycleVolumes::CountWriteError(const char *label, uint32_t serial)
{
    int16_t &count = writeErrors_[KeyOf(label, serial)];
    // A count that could go no higher stays where it is: the volume is
    // suspended long before.
    if (count < std::numeric_limits<int16_t>::max())
        ++count;
    return count;
}

void CycleVolumes::NewCycle()
{
    unavailable_.clear();
    writeErrors_.clear();
}

} // namespace kqz::mig
