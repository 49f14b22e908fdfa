/*
 * The recovery program's volume recovery: one synchronisation per volume, and
 * the migration check of the objects a synchronisation could not find where
 * the catalogue says.
 *
 * The volume thread talks to the progress window only through the Progress
 * interface (the program posts window messages behind it). Pause is
 * cooperative: the thread looks at the gate between objects, never inside a
 * unit of work or while it holds the volume-table mutex, so a paused recovery
 * holds nothing another process could wait for.
 */
#ifndef KQZ_RCVOLUME_H
#define KQZ_RCVOLUME_H

#include "kqzlbctl.h"
#include "kqzlbsync.h"
#include "kqzlbvol.h"
#include "kqzomt.h"
#include "rcoptions.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::rc {

// Decisions of the migration check.
enum Decision : int {
    kDecisionDiscarded = 0,
    kDecisionMgtClass = 1,
    kDecisionSearch = 2,
    kDecisionStaging = 3,
    kDecisionRemote = 4,
    kDecisionReevaluate = 5,
};

inline constexpr uint16_t kRcNoMgtClass = 9878;
inline constexpr uint16_t kRcNoTransition = 9879;
inline constexpr uint16_t kRcNoCollection = 9880;
inline constexpr uint16_t kRcBadStatus = 9884;
inline constexpr uint16_t kRcNoTime = 9885;
inline constexpr uint16_t kRcNoNextMgtClass = 9896;
inline constexpr uint16_t kRcOperatorDeleted = 9882;
inline constexpr uint16_t kRcThread = 9893;

struct MigrationInfo {
    int decision = kDecisionDiscarded;
    const LBS_MGTCLASS *mgtClass = nullptr;
    const LBS_TRANSITION *current = nullptr;
    const LBS_TRANSITION *next = nullptr;
    uint16_t remoteServer = 0;
};

// The decision for one object at time now (whole days of 86 400 seconds).
uint16_t LbsDetermineMigration(const LBS_CONTROL *control, const LBS_OBJECTROW &row, std::time_t now,
                               MigrationInfo &out);

// What the volume thread tells the window.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void AddToProcess(uint32_t count) = 0;
    virtual void OneProcessed() = 0;
    virtual void Percent(uint32_t percent) = 0;
    virtual void Message(const std::string &text) = 0;
    virtual void Close() = 0;
};

// Pause and Resume of the progress window; the thread waits at Pass() between objects.
class PauseGate {
public:
    void Pause();
    void Resume();
    bool Paused() const;
    void Pass();

private:
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
};

struct VolumeRun {
    RecoveryOptions *options = nullptr;
    LBS_CONTROL *control = nullptr;
    MNT_CLIENTAREA *area = nullptr;
    std::vector<LBS_VOLUMEINFO> volumes;
    Progress *progress = nullptr;
    PauseGate *gate = nullptr;
    bool banner = false;     // the options' copy the check reads and sets
    std::string resultsText; // the final message's head (resource string 410)
};

// The volumes of the run: every volume of the server, or the listed ones until one is not found.
std::vector<LBS_VOLUMEINFO> RecoveryVolumes(const RecoveryOptions &options);
// The volume thread's work; it ends by closing the window.
void LbsRecoveryThread(VolumeRun &run);

} // namespace kqz::rc

#endif
