// The viewer ring without its windows: the members in the order they came,
// the counters of an open-into-ring operation, and the request queue the
// ring thread reads. What the ring does to windows and to its manager goes
// through Effects, always called with no lock held: the library object
// windows that receive those messages call back into the ring while they
// handle them.
#ifndef KQZORM_RINGCORE_H
#define KQZORM_RINGCORE_H

#include "kqzmdv.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kqz::rm {

// Remove modes: a remove request, the item was deleted, the whole ring closes.
inline constexpr int kRemoveRequest = 1, kRemoveDeleted = 2, kRemoveAll = 3;

// Problem-report numbers the ring files.
inline constexpr ULONG kMsgNoMemory = 5001, kMsgUnknownRequest = 2501, kMsgNoNext = 2502, kMsgRingCall = 6581,
                       kMsgSystemCall = 6780;

// Where the neighbour of a removed member goes.
enum class Neighbour { BehindManager, OnTop };

class Effects {
public:
    virtual ~Effects() = default;
    // The ring manager: a line added, a line updated (both with copies), its
    // remove and close-all commands, and the first sign of an operation.
    virtual void ManagerAdd(const MDVRINGITEM &item) = 0;
    virtual void ManagerUpdate(const MDVRINGITEM &item) = 0;
    virtual void ManagerCommands(bool enable) = 0;
    virtual void ManagerOperation() = 0;
    // A member's window asked to close: MDV_CLOSE_DONE, MDV_CLOSE_SAVES or another answer.
    virtual LONG AskClose(HWND low) = 0;
    // The save event of a window that saves before it closes; false when it never came.
    virtual bool WaitOnSave() = 0;
    virtual void RemoveControls(HWND low, USHORT kind) = 0;
    virtual void ChangeStatus(HWND low, bool enable, USHORT kind) = 0;
    // A second window of a member: kept outside the ring or closed, as the user says.
    virtual void SecondWindow(HWND low, USHORT kind, const char *name) = 0;
    // A member shown at the ring's place; the previous current one hidden.
    virtual void Display(HWND low, USHORT kind, bool activate) = 0;
    virtual void PlaceNeighbour(HWND low, USHORT kind, Neighbour where) = 0;
    virtual void HideFrame(HWND low) = 0;
    virtual void ShowFrame(HWND low, bool show) = 0;
    virtual void Alarm() = 0;
    // Message 2532: the ring is closing already.
    virtual void ClosingAlready() = 0;
    // The object window makes a member current (MDVM_GOTO_ITEM).
    virtual void PostGotoItem(const char *uid) = 0;
    virtual void Log(ULONG msg, ULONG rc, const char *insert) = 0;
    virtual bool MainClosing() = 0;
    // The item's display name and class name into the record.
    virtual void Names(SIMSESSION *session, MDVRINGITEM &item) = 0;
};

struct Counters {
    ULONG condition = 0;
    SHORT ringSize = 0, pending = 0, ghosts = 0, lastGhostBatch = 0;
    ULONG showNext = 1;
    USHORT loaded = 0;
    ULONG ghostClose = 0, closing = 0;
};

class Ring {
public:
    using Alloc = std::function<void *(size_t)>;
    explicit Ring(Effects &fx);
    ~Ring();

    // The allocator of queue blocks (the tests make one fail).
    void SetAlloc(Alloc a) { alloc_ = std::move(a); }
    // Without a ring thread every request is handled where it is written.
    void SetInline(bool on) { inline_ = on; }

    // ---- the callers' side ----
    void SetCondition(ULONG v);
    ULONG Condition() const;
    void SetVisibility(HWND low);
    ULONG AddItems(USHORT count, const UID *uids, const USHORT *types, SIMSESSION *session);
    void DecrementCnt();
    void ClearOverLoad(SHORT count);
    void NumberGhostWindowsOpened(SHORT count);
    void AddPhantomWindow();
    void SetGhostWindows(SHORT count);
    ULONG AddGhostWindow(const char *uid);
    ULONG UpdateItem(const MDVRINGITEM &item);
    ULONG ChangeItem(const MDVRINGITEM &item);
    ULONG SubmitToRemove(const char *uid, ULONG showNeighbour);
    bool QueryMember(const MDVRINGITEM &item) const;
    void SetGhostClose(ULONG f);
    ULONG CloseAll(); // MDV_CLOSE_ALL
    ULONG Kill();     // MDV_KILL_QUEUE

    // ---- the object window's and the window thread's ----
    bool GotoNext();
    bool GotoPrevious();
    bool DisplayItem(const char *uid, bool activate);
    void CloseSession();
    // The caller's windows that are not members first, then the members'
    // windows; false (the list untouched) when the ring has no members.
    bool ModifyLowList(std::vector<HWND> &list) const;
    // The frames of all members shown, once.
    void ResetRing();

    // ---- the ring thread's ----
    // Handles the next request, waiting for one when wait is set; false
    // when the queue was closed (or, without wait, was empty).
    bool HandleNext(bool wait);
    void Drain(); // every request waiting, on the caller's thread
    void CloseQueue();

    // ---- what a member is ----
    std::vector<MDVRINGITEM> Members() const;
    std::string Current() const;
    std::string Anchor() const;
    Counters State() const;
    SIMSESSION *Session() const;
    size_t Waiting() const;

private:
    struct Request {
        ULONG code;
        void *block;
    };
    ULONG Write(ULONG code, void *block);
    void Handle(const Request &r);
    void InsertIntoRing(MDVRINGITEM item);
    void SubmitToUpdateItem(const MDVRINGITEM &item);
    int SearchRing(MDVRINGITEM &item);
    void SubmitToChangeItem(const MDVRINGITEM &item);
    void RemoveItem(const std::string &uid, bool showNeighbour, int mode);
    void CheckingRingHealth();
    void EndOperation(bool tellManager);
    void ResetLocked();
    void SendChangePosition(MDVRINGITEM item);
    // Drops the member before uid when it has no window; the record of the dropped one.
    std::optional<MDVRINGITEM> DropWindowlessPredecessor(const std::string &uid);
    bool Step(bool forward);

    using List = std::list<MDVRINGITEM>;
    List::iterator Find(const std::string &uid);
    List::const_iterator Find(const std::string &uid) const;

    Effects &fx_;
    Alloc alloc_;
    mutable std::mutex m_; // the list, the counters, the current and anchor members
    List members_;
    std::string current_, anchor_;
    Counters c_;
    SIMSESSION *session_ = nullptr;
    bool resetDone_ = false;

    mutable std::mutex qm_;
    std::condition_variable qcv_;
    std::deque<Request> queue_;
    bool queueClosed_ = false;
    bool inline_ = false;
};

std::string UidOf(const char *id);
MDVRINGITEM Record(const char *uid, HWND low, USHORT status, USHORT kind = 0);

} // namespace kqz::rm

#endif
