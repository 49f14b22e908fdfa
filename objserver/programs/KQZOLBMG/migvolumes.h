/*
 * The volumes a migration cycle has learnt about: those the mount manager
 * answered as not available, which are not asked for again until a query
 * shows them back, and the write errors counted per volume, which suspend a
 * volume for storing from the fifth one on. A volume is its label and serial
 * number, so one label with two serials is two volumes. Both lists live for
 * one cycle: a new cycle (or the program's end) forgets them.
 */
#ifndef KQZ_MIGVOLUMES_H
#define KQZ_MIGVOLUMES_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#define LBS_RC_VOLUME_UNAVAILABLE 9882u /* still unavailable in this cycle */
#define LBS_MSG_VOLUME_SUSPENDED  9743u /* suspended for storing after write errors */

namespace kqz::mig {

constexpr int16_t kWriteErrorsTolerated = 4;

class CycleVolumes {
public:
    // The mount manager answered a mount with "not available".
    void MarkUnavailable(const char *label, uint32_t serial);

    // 0 when the volume may be mounted; LBS_RC_VOLUME_UNAVAILABLE while it
    // is listed and the query (asked only for a listed volume) does not show
    // it in a usable state. The query answers the volume's state, or nothing
    // when it failed. A volume found back leaves the list.
    uint16_t CheckAvailable(const char *label, uint32_t serial,
                            const std::function<std::optional<uint16_t>()> &queryState);

    // Counts one write error on the volume; answers its count in this cycle.
    int16_t CountWriteError(const char *label, uint32_t serial);

    // Whether a volume with this many write errors is suspended for storing
    // (and reported, each time).
    static bool Suspends(int16_t writeErrors) { return writeErrors > kWriteErrorsTolerated; }

    // States of the mount manager's volume information in which a volume is
    // there to be used.
    static bool Usable(uint16_t state) { return state == 2 || state == 4 || state == 6 || state == 8; }

    // A new cycle: everything learnt is forgotten.
    void NewCycle();

    bool Unavailable(const char *label, uint32_t serial) const;

private:
    using Key = std::pair<std::string, uint32_t>; // label, then serial
    static Key KeyOf(const char *label, uint32_t serial);

    std::set<Key> unavailable_;
    std::map<Key, int16_t> writeErrors_;
};

} // namespace kqz::mig

#endif
