// The work-flow commands' rules that need neither a window nor a library:
// the change list that goes back to the owner, the per-item loop with its
// attempts, waits and cancel check, and which entries of the process menu a
// selection enables. The process window feeds them what it read; the tests
// drive them alone.
#ifndef KQZ_WPCORE_H
#define KQZ_WPCORE_H

#include "kqzfmtoc.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kqz::wp {

// Change codes of the owner's contents.
inline constexpr uint16_t kChangeGone = 11, kChangeReread = 13, kChangeActivated = 14, kChangeSuspended = 15,
                          kChangeFlowCompleted = 16, kChangeFlowRemoved = 17, kChangeFlowStarted = 18,
                          kChangeFlowRestarted = 19;

// The growing change list: a block of entries the owner frees with the
// client allocator once WM_DM_REFRESH handed it over.
struct ChangeList {
    TOCENTRYSTRUCT *entries = nullptr;
    uint16_t count = 0;
};

enum class Added { kAdded, kUnchanged, kNoMemory };

// At most one entry per item and code; 11 (the item left the owner's list)
// supersedes every other entry of the item. On kNoMemory the list is
// emptied.
Added AddChange(ChangeList &list, uint16_t code, const char *itemId);
// Drops every entry of the item; false when the list could not shrink (it
// is emptied then).
bool RemoveChanges(ChangeList &list, const char *itemId);
void FreeChanges(ChangeList &list);

// ---- The per-item loop ----

inline constexpr int kMaxAttempts = 6;
inline constexpr uint32_t kRetryWaitMs = 2000;
// Waits come before these attempts (counted from 1).
inline constexpr int kFirstWaitedAttempt = 4;

struct ItemLoop {
    uint16_t count = 0;
    // Whether the item's class grants the command's privilege.
    std::function<bool(uint16_t)> granted;
    // The item's steps: a result class.
    std::function<uint16_t(uint16_t)> steps;
    // True when the request was cancelled (the window gave up its hold).
    std::function<bool()> cancelled;
    std::function<void(uint32_t)> wait;
    // Still busy after the last attempt: the user-conflict question's class.
    std::function<uint16_t(uint16_t)> conflict;
    // Collects an access violation.
    std::function<void(uint16_t)> violation;
    // Shows the violations collected, once at the end.
    std::function<void()> showViolations;
};
// 0, or the class that ended the loop (1 failed, 3 stopped).
uint16_t RunItems(const ItemLoop &loop);

// ---- The process menu ----

// Entries in the order of the menu state record.
enum Entry : size_t {
    kCheckIn,
    kCheckOut,
    kForward,
    kSuspend,
    kActivate,
    kPriority,
    kRemoveWB,
    kStartFlow,
    kChangeFlow,
    kRemoveFlow,
    kCompleteFlow,
    kActivityLog,
    kEntries
};
inline constexpr std::array<uint16_t, kEntries> kEntryIds = {15081, 15082, 15083, 15084, 15085, 15086,
                                                             15087, 15088, 15089, 15090, 15092, 15093};
inline constexpr uint16_t kActivityLogAllId = 15094;

// true: the entry is disabled.
using MenuState = std::array<bool, kEntries>;
inline MenuState AllDisabled()
{
    MenuState s;
    s.fill(true);
    return s;
}

// What the module knows of the user's work baskets and flows.
struct Globals {
    bool noWorkBaskets = false;
    bool noRoutingBasket = false;
    bool noWorkFlows = false;
    bool flowsOff = false;
};

// The single item as DisplayMenu reads it.
struct SingleItem {
    uint16_t status = 0; // the item status word
    std::string checkedOutBy;
    bool basketRead = true; // its current work basket could be read
    bool basketAccess = true;
    bool inBasket = false;
    bool usableFlow = false; // it has a work flow the user may use
};

// Without the privilege checks: the state, and whether it holds (false
// keeps everything disabled). admin: may check in another user's item.
MenuState DisplayMenu(const Globals &g, uint16_t count, bool workerRunning, const std::string &user, bool admin,
                      const SingleItem &one, bool *ok);

// The privilege checks that follow.
struct Privileges {
    // The window's work basket, when there is one and its definition was read.
    bool windowBasket = false;
    bool windowGrants170 = false, windowGrants171 = false;
    // The single item's current work flow, when noted and read.
    bool currentFlow = false;
    bool flowGrants172 = false, flowGrants173 = false, flowGrants174 = false;
    // Which privileges at least one selected item's class grants.
    bool any153 = false, any152 = false, any160 = false, any169 = false, any170 = false, any171 = false, any172 = false,
         any173 = false, any174 = false;
    // One item in no work basket that lacks 169, or no work basket grants 169.
    bool singleUnroutable = false;
};
void AccessControl(MenuState &s, const Privileges &p);

// The owner's disable flag bits that switch entries off.
inline constexpr uint32_t kOwnerNoCheck = 0x0001, kOwnerNoActivate = 0x0400, kOwnerNoRemoveWB = 0x0800,
                          kOwnerNoSuspend = 0x1000, kOwnerNoFlows = 0x2000;
void ApplyOwnerFlags(MenuState &s, uint32_t flags);

// ---- The class priority table ----

// The default priority of each index class met, found once per class: the
// table starts with ten empty slots and grows by one for a class that finds
// neither its own slot nor an empty one.
class ClassPriorities {
public:
    static constexpr size_t kFirstSlots = 10;
    // The class's priority; configured() is asked only the first time the class is met.
    uint16_t Get(uint16_t cls, const std::function<uint16_t()> &configured);
    size_t Slots() const { return slots_.size(); }
    void Clear() { slots_.clear(); }

private:
    std::vector<std::pair<uint16_t, uint16_t>> slots_; // {class, priority}; class 0 marks an empty slot
};

// ---- Suspension ----

inline constexpr size_t kMaxAwaitedClasses = 8;

// A date and a time of day on the local clock.
struct WallTime {
    uint16_t year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
};

// The release date and time as a person typed them and the national
// readers took them: an empty date is today, an empty time midnight.
struct TypedRelease {
    bool dateTyped = false, dateRead = false;
    uint16_t year = 0, month = 0, day = 0;
    bool timeTyped = false, timeRead = false;
    uint16_t hours = 0, minutes = 0, seconds = 0;
};
enum class ReleaseFault { kNone, kDate, kTime };
// The moment of release, or the entry at fault: nothing typed, a date that
// could not be read or a day already past blame the date; a time that could
// not be read or a moment today that is not later than now blame the time.
ReleaseFault AuditRelease(const TypedRelease &typed, const WallTime &now, WallTime *release);

// Whether the user may suspend the item without privilege 169: it is in a
// work basket and each basket of the criteria is empty or that basket.
bool SuspendsInPlace(const std::string &itemBasket, const std::string &deadlineBasket, const std::string &readyBasket);

// Whether a folder may await items of the class: not the library's
// classes 6 and 7 nor those the system keeps for itself ("KQZ$" or "*KQZ$").
bool Awaitable(uint16_t classId, const std::string &name);

// Upper-cases an id to at most 8 characters (double-byte characters kept whole).
std::string UpperUserId(const char *id);

} // namespace kqz::wp

#endif
