/*
 * The recovery program's staging-area recovery: brings every staged file back
 * into agreement with its object's catalogue row after a crash.
 *
 * A change of a staged part renames its file for the time of the change (P is
 * the part's staged file, B = P".BAK!" a backup, R = P".REN!" a new copy
 * waiting to replace P, D = P".DEL!" a file about to go). The scan walks the
 * staging directory in name order, takes each object once (a transition file
 * directly behind its plain file is not taken again), decides from the row's
 * status which file is the right copy, renames, deletes or restores from the
 * object's volume, and commits each object's database work before the next.
 *
 * What it leaves: for 'S' and 'U' one read-only P of the catalogued size, for
 * 'A' and the other letters a writable P or none, for 'D' none; a transition
 * file only where the catalogue's size was corrected to it (the next run takes
 * it). A second run over the result changes nothing. Cached objects (an
 * eight-character prefix and a 50-character name) carry no row and are left
 * as they are.
 *
 * A staged file is deleted for want of a row only when the catalogue answers
 * "no row"; any other failure of the read leaves the file and is reported, so
 * a database fault never costs a part.
 */
#ifndef KQZ_RCSTAGE_H
#define KQZ_RCSTAGE_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzomt.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kqz::rc {

// Messages of the staging rules.
inline constexpr uint16_t kMsgSizeDiffers = 9723;
inline constexpr uint16_t kMsgMountFailed = 9724;
inline constexpr uint16_t kMsgCopyFailed = 9725;
inline constexpr uint16_t kMsgSizeUnreadable = 9726;
inline constexpr uint16_t kMsgSizeCorrected = 9727;
inline constexpr uint16_t kMsgPermission = 9728;
inline constexpr uint16_t kMsgDeleteFailed = 9729;
inline constexpr uint16_t kMsgNoCollectionText = 9730;
inline constexpr uint16_t kMsgRenamedCollection = 9731;
inline constexpr uint16_t kMsgRenameFailed = 9732;
inline constexpr uint16_t kMsgCatalogueFailed = 9861;
inline constexpr uint16_t kNoVolume = 9881;

// Transition suffixes of staged names.
inline constexpr const char *kBackupSuffix = ".BAK!";
inline constexpr const char *kDeleteSuffix = ".DEL!";
inline constexpr const char *kRenameSuffix = ".REN!";

// What a staged name says (the record's state).
enum class StagedKind : uint8_t { kBackup = 0, kDelete = 1, kRename = 2, kPlain = 3, kOther = 4 };

// A staged file name taken apart.
struct StagedName {
    std::string path; // the entry's path
    StagedKind kind = StagedKind::kOther;
    int collection = 0;  // 0 or less: not a valid prefix
    bool cached = false; // an eight-character prefix with a 50-character name
    std::string object;  // the text of P's last component after its first dot
    std::string p, b, r, d;
};
StagedName LbsParseStagedFileName(const std::string &path);

// One reported message, as the tests see it.
struct StageReport {
    uint16_t msg = 0;
    bool failed = false;
    std::string ins1, ins2;
};

struct StageContext {
    LBS_CONTROL *control = nullptr;
    MNT_CLIENTAREA *area = nullptr;                    // for restoring a part from its volume
    std::string staging;                               // the staging path; empty: the control block's
    std::function<void(const StageReport &)> onReport; // besides the problem report
    std::function<void()> afterObject;                 // after each object's commit
};

// The scan: 0, or the first failed commit's code.
uint16_t LbsRecoverStagingArea(const StageContext &ctx);
// Recomputes the staging area's space used into the record. 0 or the drive layer's code.
uint16_t LbsSyncStageSpace(LBS_STAGING *staging);

} // namespace kqz::rc

#endif
