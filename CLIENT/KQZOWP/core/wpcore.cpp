#include "wpcore.h"

#include "kqzdbcs.h"

#include <cstdlib>
#include <cstring>

namespace kqz::wp {

namespace {

bool SameItem(const TOCENTRYSTRUCT &e, const char *id)
{
    return std::strncmp(e.szItemID, id, FM_ITEMID_SIZE - 1) == 0;
}

// Keeps the entries that pass; false when the smaller block could not be had.
template <typename Keep>
bool Compact(ChangeList &list, Keep keep)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < list.count; ++i)
        if (keep(list.entries[i]))
            list.entries[n++] = list.entries[i];
    if (n == list.count)
        return true;
    list.count = n;
    if (n == 0) {
        FreeChanges(list);
        return true;
    }
    void *smaller = std::realloc(list.entries, n * sizeof(TOCENTRYSTRUCT));
    if (!smaller) {
        FreeChanges(list);
        return false;
    }
    list.entries = static_cast<TOCENTRYSTRUCT *>(smaller);
    return true;
}

} // namespace

Added AddChange(ChangeList &list, uint16_t code, const char *itemId)
{
    for (uint16_t i = 0; i < list.count; ++i) {
        const TOCENTRYSTRUCT &e = list.entries[i];
        if (!SameItem(e, itemId))
            continue;
        if (e.usItemStatus == kChangeGone || e.usItemStatus == code)
            return Added::kUnchanged;
    }
    if (code == kChangeGone && !RemoveChanges(list, itemId))
        return Added::kNoMemory;
    void *grown = std::realloc(list.entries, (list.count + 1u) * sizeof(TOCENTRYSTRUCT));
    if (!grown) {
        FreeChanges(list);
        return Added::kNoMemory;
    }
    list.entries = static_cast<TOCENTRYSTRUCT *>(grown);
    TOCENTRYSTRUCT &e = list.entries[list.count++];
    std::memset(&e, 0, sizeof e);
    e.ulStruct = TOCENTRYSTRUCT_STRUCT;
    e.usItemStatus = code;
    std::strncpy(e.szItemID, itemId, FM_ITEMID_SIZE - 1);
    return Added::kAdded;
}

bool RemoveChanges(ChangeList &list, const char *itemId)
{
    return Compact(list, [&](const TOCENTRYSTRUCT &e) { return !SameItem(e, itemId); });
}

void FreeChanges(ChangeList &list)
{
    std::free(list.entries);
    list.entries = nullptr;
    list.count = 0;
}

uint16_t RunItems(const ItemLoop &loop)
{
    constexpr uint16_t kDone = 0, kFailed = 1, kSkip = 2, kStop = 3, kBusy = 10, kAccess = 15;
    for (uint16_t i = 0; i < loop.count; ++i) {
        if (!loop.granted(i)) {
            loop.violation(i);
            continue;
        }
        uint16_t r = kBusy;
        for (int attempt = 1; attempt <= kMaxAttempts && r == kBusy; ++attempt) {
            if (attempt >= kFirstWaitedAttempt)
                loop.wait(kRetryWaitMs);
            if (loop.cancelled())
                return kStop;
            r = loop.steps(i);
        }
        if (r == kBusy) {
            r = loop.conflict(i);
            if (r == kSkip)
                continue;
            if (r == kFailed || r == kStop)
                return r;
            return kFailed;
        }
        switch (r) {
        case kDone:
        case kSkip: break;
        case kAccess: loop.violation(i); break;
        case kFailed:
        case kStop: return r;
        default: return kFailed;
        }
    }
    loop.showViolations();
    return kDone;
}

MenuState DisplayMenu(const Globals &g, uint16_t count, bool workerRunning, const std::string &user, bool admin,
                      const SingleItem &one, bool *ok)
{
    MenuState s = AllDisabled();
    *ok = true;
    if (count == 0 || workerRunning)
        return s;
    if (count > 1) {
        s[kCheckIn] = s[kCheckOut] = s[kSuspend] = s[kActivate] = false;
        s[kActivityLog] = false;
        s[kStartFlow] = s[kChangeFlow] = s[kRemoveFlow] = s[kCompleteFlow] = g.flowsOff;
        s[kForward] = s[kPriority] = s[kRemoveWB] = g.noWorkBaskets;
        if (g.noWorkBaskets)
            s[kSuspend] = true;
        return s;
    }
    s[kActivityLog] = false;
    if (one.checkedOutBy.empty()) {
        s[kCheckIn] = true;
        s[kCheckOut] = false;
    } else if (one.checkedOutBy == user) {
        s[kCheckIn] = false;
        s[kCheckOut] = true;
    } else {
        s[kCheckIn] = !admin;
        return s;
    }
    if (!one.basketRead) {
        // The caller keeps the whole menu disabled.
        *ok = false;
        return AllDisabled();
    }
    if (!one.basketAccess)
        return s;
    const bool onRoute = one.status & 0x04u;
    const bool suspended = one.status & 0x10u;
    s[kForward] = g.noWorkBaskets;
    s[kSuspend] = suspended || g.noWorkBaskets;
    s[kActivate] = !suspended;
    s[kStartFlow] = g.flowsOff || g.noWorkFlows || onRoute;
    if (!one.inBasket) {
        s[kPriority] = s[kRemoveWB] = true;
    } else {
        s[kPriority] = false;
        s[kRemoveWB] = onRoute;
    }
    const bool flowOff = g.flowsOff || !one.usableFlow || (one.status & 0x40u);
    s[kChangeFlow] = s[kCompleteFlow] = s[kRemoveFlow] = flowOff;
    return s;
}

void AccessControl(MenuState &s, const Privileges &p)
{
    if (p.windowBasket) {
        if (!p.windowGrants171)
            s[kPriority] = true;
        if (!p.windowGrants170)
            s[kForward] = true;
    }
    if (p.currentFlow) {
        if (!p.flowGrants172)
            s[kStartFlow] = true;
        if (!p.flowGrants173)
            s[kRemoveFlow] = s[kCompleteFlow] = true;
        if (!p.flowGrants174 || !p.flowGrants172)
            s[kChangeFlow] = true;
    }
    if (!p.any153)
        s[kCheckIn] = s[kCheckOut] = true;
    if (!p.any152)
        s[kSuspend] = s[kActivate] = true;
    if (!p.any171)
        s[kPriority] = true;
    if (!p.any169 || (p.windowBasket && !p.any170))
        s[kForward] = true;
    if (p.singleUnroutable)
        s[kSuspend] = true;
    if (!p.any172 || s[kForward])
        s[kStartFlow] = s[kChangeFlow] = true;
    if (!p.any174 || !p.any172)
        s[kChangeFlow] = true;
    if (!p.any173)
        s[kRemoveFlow] = s[kCompleteFlow] = true;
    if (!p.any160)
        s[kActivityLog] = true;
}

void ApplyOwnerFlags(MenuState &s, uint32_t flags)
{
    if (flags & kOwnerNoActivate)
        s[kActivate] = true;
    if (flags & kOwnerNoCheck)
        s[kCheckIn] = s[kCheckOut] = true;
    if (flags & kOwnerNoSuspend)
        s[kSuspend] = true;
    if (flags & kOwnerNoFlows)
        s[kStartFlow] = s[kChangeFlow] = s[kRemoveFlow] = s[kCompleteFlow] = true;
}

uint16_t ClassPriorities::Get(uint16_t cls, const std::function<uint16_t()> &configured)
{
    if (slots_.empty())
        slots_.assign(kFirstSlots, {0, 0});
    for (auto &slot : slots_) {
        if (cls != 0 && slot.first == cls)
            return slot.second;
        if (slot.first == 0) {
            // Class 0 is no class: its priority is never kept.
            const uint16_t p = configured();
            if (cls != 0)
                slot = {cls, p};
            return p;
        }
    }
    slots_.emplace_back(cls, configured());
    return slots_.back().second;
}

ReleaseFault AuditRelease(const TypedRelease &t, const WallTime &now, WallTime *release)
{
    if ((!t.dateTyped && !t.timeTyped) || (t.dateTyped && !t.dateRead))
        return ReleaseFault::kDate;
    auto day = [](uint16_t y, uint16_t m, uint16_t d) { return uint32_t(y) * 10000 + m * 100u + d; };
    auto clock = [](uint16_t h, uint16_t m, uint16_t s) { return uint32_t(h) * 10000 + m * 100u + s; };
    const uint32_t today = day(now.year, now.month, now.day);
    WallTime r;
    if (t.dateTyped) {
        r.year = t.year;
        r.month = t.month;
        r.day = t.day;
    } else {
        r.year = now.year;
        r.month = now.month;
        r.day = now.day;
    }
    const uint32_t chosen = day(r.year, r.month, r.day);
    if (chosen < today)
        return ReleaseFault::kDate;
    if (t.timeTyped) {
        if (!t.timeRead)
            return ReleaseFault::kTime;
        r.hours = t.hours;
        r.minutes = t.minutes;
        r.seconds = t.seconds;
    }
    if (chosen == today && clock(r.hours, r.minutes, r.seconds) <= clock(now.hours, now.minutes, now.seconds))
        return ReleaseFault::kTime;
    *release = r;
    return ReleaseFault::kNone;
}

bool SuspendsInPlace(const std::string &itemBasket, const std::string &deadlineBasket, const std::string &readyBasket)
{
    auto same = [&](const std::string &wb) { return wb.empty() || wb == itemBasket; };
    return !itemBasket.empty() && same(deadlineBasket) && same(readyBasket);
}

bool Awaitable(uint16_t classId, const std::string &name)
{
    constexpr uint16_t kFirstReserved = 6, kSecondReserved = 7;
    if (classId == kFirstReserved || classId == kSecondReserved)
        return false;
    return name.rfind("KQZ$", 0) != 0 && name.rfind("*KQZ$", 0) != 0;
}

std::string UpperUserId(const char *id)
{
    char buf[16] = {};
    if (id)
        mc_strncpy(buf, id, 8);
    buf[8] = '\0';
    // A character cut at the eighth byte was written as blanks.
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == ' ')
        buf[--n] = '\0';
    mc_strupr(buf);
    return buf;
}

} // namespace kqz::wp
