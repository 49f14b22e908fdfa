/*
 * What the discard, replace, move, storage-management and remote-migration
 * order processors share: the completion report, the staged file's names and
 * checks, the staging space, the notice of a failed copy into staging, and one
 * volume mounted for an order with its archived file.
 *
 * Every file step an order takes on a staged file is a rename to a transition
 * name (".DEL!", ".REN!", ".BAK!") or a copy under such a name; the processors
 * commit their catalogue change before they answer and undo the file step when
 * the commit fails, so a peer never holds a success for work that was lost.
 */
#ifndef KQZ_LBORDWORK_H
#define KQZ_LBORDWORK_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzli.h"

#include "kqz/dos_base.h"

#include <cstdint>
#include <string>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

namespace kqz::lbord {

// Codes of the order processors (the replies carry them).
inline constexpr uint16_t kBadStatus = 9791;      // the object's status does not allow the order
inline constexpr uint16_t kMountRejected = 9798;  // the operator rejected the mount (2052)
inline constexpr uint16_t kLockTimeout = 9916;    // a fetch ended with -911
inline constexpr uint16_t kNoObject = 9924;       // no row of that name
inline constexpr uint16_t kShortMessage = 9926;   // a message does not match its sizes
inline constexpr uint16_t kFileAccess = 9927;     // a file could not be opened, renamed, dated or moded
inline constexpr uint16_t kDatabase = 9929;       // any other database failure
inline constexpr uint16_t kStagingFailed = 9930;  // a copy or store into staging failed
inline constexpr uint16_t kReplyFailed = 9932;    // the reply could not be sent
inline constexpr uint16_t kNoCollection = 9933;   // unknown or empty collection
inline constexpr uint16_t kNoMgtClass = 9934;     // no valid management class
inline constexpr uint16_t kMountFailed = 9935;    // the mount or the volume state failed
inline constexpr uint16_t kVolumeNotReady = 9936; // the volume's state does not suit the option
inline constexpr uint16_t kDiscarded = 9937;      // the object is discarded
inline constexpr uint16_t kSameObject = 9938;     // replace of an object by itself
inline constexpr uint16_t kNoStgClass = 9939;     // unknown storage class
inline constexpr uint16_t kNoVolume = 9940;       // settings or volume not in the control block
inline constexpr uint16_t kObjectExists = 9948;   // a create order names a catalogued object

// Messages.
inline constexpr ULONG kMsgDiscard = 9920, kMsgReplace = 9921, kMsgMove = 9922, kMsgSms = 9923;
inline constexpr ULONG kMsgMigrate = 9792, kMsgStoreFailed = 9918, kMsgStagingFull = 4007;
inline constexpr ULONG kMsgBadClass = 9877;

// Transition names.
inline constexpr const char *kDeleting = ".DEL!";
inline constexpr const char *kRenaming = ".REN!";
inline constexpr const char *kBackup = ".BAK!";

// Where an order reports: the monitor's window and process.
struct Monitor {
    uint32_t hwnd = 0;
    PID pid = 0;
};

// The completion report every order writes: the problem report and the
// operator message, severity 2 for code 0 and 3 otherwise, with up to four
// inserts (the order's user, workstation, time stamp and the code).
void ReportCompletion(const Monitor &mon, ULONG msg, uint16_t code, const char *ins1, const char *ins2 = nullptr,
                      const char *ins3 = nullptr);
// A problem report with text inserts.
void Report(ULONG msg, ULONG severity, const std::string &a = {}, const std::string &b = {}, const std::string &c = {});
// The notice of a failed copy into staging: the monitor's disable command with
// reason 99 and operator message 4007.
void StagingFailed(const Monitor &mon);

// Crash tests. The setting KQZLBSSTOPAT may name steps below (kqz/stopat.h);
// every processor that reaches one kills itself (SIGKILL) there, so that a
// test sees what the step leaves to the recovery.
inline constexpr const char *kStopDiscardRenamed = "discard-renamed";     // ".DEL!" there, row unchanged
inline constexpr const char *kStopDiscardCommitted = "discard-committed"; // committed, not answered
inline constexpr const char *kStopReplaceCopied = "replace-copied";       // new content under ".REN!"
inline constexpr const char *kStopReplaceCommitted = "replace-committed"; // committed, not answered
inline constexpr const char *kStopUpdateRenamed = "update-renamed";       // the staged copy under ".REN!"
inline constexpr const char *kStopUpdateCommitted = "update-committed";   // committed, not answered
inline constexpr const char *kStopStoreUnpacked = "store-unpacked";       // nothing fetched yet
inline constexpr const char *kStopStoreStaged = "store-staged";           // staged file there, no row
inline constexpr const char *kStopStoreCommitted = "store-committed";     // committed, not answered
inline constexpr const char *kStopStoreReplied = "store-replied";         // answered, not settled
inline constexpr const char *kStopRetrieveSending = "retrieve-sending";   // the part open, the volume mounted
void StopPoint(const char *step);
// Once per root (LbsStopPoint): a session's end of transaction "1" taken, its
// work not yet settled; the library server has committed its own by then.
inline constexpr const char *kStopEndTransUnsettled = "endtrans-unsettled";

// A fetch's result as an order's code: 100 no object, -911 a time-out, else 9929.
uint16_t FetchCode(int16_t rc, bool timeoutApart = true);

// Files.
bool Exists(const std::string &path);
bool Writable(const std::string &path);
// Renames and flushes the directory; false on failure (reported 9927 with the target when told).
bool Rename(const std::string &from, const std::string &to);
// Sets the mode (LBS_MODE_*); false on failure.
bool SetReadOnly(const std::string &path, bool readOnly);
// Makes the file writable and removes it.
bool Remove(const std::string &path);

// The staged file of an object; empty for a name a path must not carry.
std::string StagedPath(const LBS_CONTROL *c, uint16_t collection, const char *object);
// Moves the staging space used by change (a purger session starts the purger
// at its threshold).
void ChangeStagingSpace(const LBS_CONTROL *c, double change, HISO purger = nullptr);

// The control block's look-ups.
LBS_VOLUME *FindVolume(const LBS_CONTROL *c, int32_t volumeId);
LBS_STGGROUP *GroupOf(const LBS_CONTROL *c, const LBS_COLLECTION *coll);

// One volume mounted for an order: dismounted (and recorded so) when it ends.
class VolumeMount {
public:
    VolumeMount(LBS_CONTROL *c, MNT_CLIENTAREA *area) : control_(c), area_(area) {}
    ~VolumeMount() { Dismount(); }
    VolumeMount(const VolumeMount &) = delete;
    VolumeMount &operator=(const VolumeMount &) = delete;

    // Mounts the volume for the storage class: 0, the mount's code (2052
    // when the operator rejected it) or MNT_RC_INIT_FAILED.
    uint16_t Mount(LBS_VOLUME *v, uint16_t stgClassId);
    // The object's file on the mounted volume; empty when the name is bad.
    std::string ArchivedPath(const LBS_OBJECTROW &row) const;
    void Dismount();
    bool mounted() const { return mounted_; }

private:
    LBS_CONTROL *control_;
    MNT_CLIENTAREA *area_;
    LBS_VOLUME *volume_ = nullptr;
    uint16_t mountId_ = 0;
    bool mounted_ = false;
    std::string location_;
};

// A mount's result as an order's code: 2052 gives 9798, any other failure 9935.
inline uint16_t MountCode(uint16_t rc)
{
    return rc == 2052 ? kMountRejected : kMountFailed;
}

// The mount manager's state of a volume (MNT_VOLSTATE_*): 0, or the query's
// failure (9935).
uint16_t QueryVolumeState(const LBS_VOLUME &v, uint16_t &state);

// Removes an old archived copy: mounts the row's volume, removes the file and
// dismounts. False when the volume cannot be mounted or the file removed.
bool RemoveArchivedCopy(LBS_CONTROL *c, MNT_CLIENTAREA *area, const LBS_OBJECTROW &row);

// The classes an object created here is catalogued under: the collection by
// name (empty or unknown: 9933) and its storage group; the management class by
// name, which must lie in that group (else 9934), or the collection's default;
// the storage class by name among the group's classes of the mask (unknown:
// 9939, reported 9877 with the text given), which with needTransition must
// have a transition in the management class (else 9939), or the storage class
// of the management class's first transition.
struct Classes {
    LBS_COLLECTION *coll = nullptr;
    LBS_STGGROUP *group = nullptr;
    LBS_MGTCLASS *mgt = nullptr;
    LBS_STGCLASS *stg = nullptr;
};
uint16_t ResolveClasses(const LBS_CONTROL *c, const char *collection, const char *mgtClass, const char *stgClass,
                        uint32_t stgMask, bool needTransition, const std::string &badClassText, Classes &out);

// An object received whole and created here (move-to, remote migration): its
// row and its staged file, committed together or not at all.
struct NewObject {
    std::string name;
    std::string staged;
    double size = 0;
    bool catalogued = false;
    bool stored = false;

    // Refuses a name whose row belongs to an object that exists (a create
    // never destroys an acknowledged object): 9948. A row left by a store that
    // never completed (status S, no staged file) and a staged file without a
    // row are leftovers the create replaces.
    uint16_t CheckName(const LBS_CONTROL *c) const;
    // Catalogues (journalled when journal is set), stores the bytes in
    // staging, raises the staging space and commits: 0, 9929 or 9930 (with
    // the staging notice, report 9918 and operator message 4007).
    uint16_t Create(const LBS_CONTROL *c, const Monitor &mon, HISO purger, const Classes &k, int32_t retention,
                    const void *data, bool journal);
    // After a failure: the staged file and the row go again.
    void Remove(const LBS_CONTROL *c);
};

// Text of a fixed field, up to its terminator.
inline std::string Text(const char *field, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && field[n])
        ++n;
    return std::string(field, n);
}

} // namespace kqz::lbord

#endif
