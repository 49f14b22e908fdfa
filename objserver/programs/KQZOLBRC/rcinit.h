/*
 * The recovery program's frame: what it holds while it runs and how it lets
 * go of it.
 *
 * The recovery stands in for the object server while the monitor is down. It
 * holds the server's active mutex for the whole run, so a monitor started
 * meanwhile finds the server active (9802), and a marker of its own, so a
 * second recovery ends with 9970; both markers are taken over when their
 * holder died, so a recovery killed half-way can simply be run again. It
 * loads the control block, starts the mounter as its child (the real
 * handshake), serves "<server>CONS" in the monitor's place so the mounter can
 * report, and attaches to the mount manager for its own mounts.
 *
 * What a crash leaves: nothing that blocks the next run (the markers are
 * taken over); the staging row keeps the server marked active until a run
 * ends cleanly and writes it back.
 */
#ifndef KQZ_RCINIT_H
#define KQZ_RCINIT_H

#include "kqzlbctl.h"
#include "kqzli.h"
#include "kqzomt.h"
#include "rcoptions.h"

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace kqz::rc {

inline constexpr uint16_t kRcRecoveryActive = 9970;
inline constexpr uint16_t kRcServerActive = 9802;
inline constexpr uint16_t kRcSemaphore = 9849;
inline constexpr uint16_t kRcIsolator = 9806;
inline constexpr uint16_t kRcConsumer = 9889;
inline constexpr uint16_t kRcInternal = 9893;
inline constexpr uint16_t kRcDeactivate = 9861;
inline constexpr uint16_t kRcStagingFs = 9894;
inline constexpr uint16_t kRcStagingDir = 9805;
inline constexpr uint16_t kRcMounter = 9845;
inline constexpr uint16_t kRcVolumeProblem = 9881;
inline constexpr uint16_t kRcVolumeSevere = 9905;

// The question the drive check asks when it found problems: true to go on.
using AskContinue = std::function<bool(const std::string &title, const std::string &text)>;

// Breaks the claims of dead processes (their recorded files the catalogue does not point
// at are removed) and gives the space of each removed file back to the volume it lay on.
// afterEach (when set) is called after each object is settled, before the commit.
// LbsBreakDeadClaims's code.
uint16_t SettleDeadClaims(LBS_CONTROL *control, const std::function<void()> &afterEach = {});

class Recovery {
public:
    Recovery() = default;
    Recovery(const Recovery &) = delete;
    Recovery &operator=(const Recovery &) = delete;
    ~Recovery();

    // The start-up; 0 or the first failing step's code.
    uint16_t LbsInitializeRecovery(const RecoveryOptions &options, const std::function<std::string(uint32_t)> &text,
                                   const AskContinue &ask);
    // Lets go of everything; 0, or 1 when a step failed.
    uint16_t LbsTerminateRecovery();

    LBS_CONTROL *Control() const { return control_; }
    MNT_CLIENTAREA *Area() const { return area_; }

private:
    uint16_t LbsLoadRecoveryTables(const std::string &config);
    uint16_t LbsCheckStagingArea();
    uint16_t CheckDrives(const std::function<std::string(uint32_t)> &text, const AskContinue &ask);
    uint16_t LbsOpenRecoveryConsumer();
    // Stands in for the monitor's consumer: serves "<server>CONS" until a
    // shutdown; ready says whether the endpoint could be had.
    void LbsRecoveryConsumerThread(std::promise<bool> &ready);

    std::string server_;
    bool terminated_ = false;
    HMTX recoveryMark_ = 0;
    HMTX serverActive_ = 0;
    void *level_ = nullptr;
    ULONG *levelWord_ = nullptr;
    bool reporting_ = false;
    bool database_ = false;
    ISOCONNECTION *conn_ = nullptr;
    LBS_CONTROL *control_ = nullptr;
    std::thread consumer_;
    ISOSESSION *consumerSession_ = nullptr;
    ULONG mounterSession_ = 0;
    PID mounterPid_ = 0;
    ISOSESSION *mounter_ = nullptr;
    MNT_CLIENTAREA *area_ = nullptr;
    bool attached_ = false;
};

} // namespace kqz::rc

#endif
