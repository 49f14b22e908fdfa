#include "ringcore.h"

#include "kqzaumem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kqz::rm {

namespace {

constexpr const char *kWriteCall = "DosWriteQueue";

#pragma pack(push, 1)
struct RemoveBlock {
    char uid[UID_LENGTH];
    ULONG showNeighbour;
};
#pragma pack(pop)
static_assert(sizeof(RemoveBlock) == MDV_REMOVE_BLOCK_SIZE, "the remove request's block");

} // namespace

std::string UidOf(const char *id)
{
    if (!id)
        return {};
    return std::string(id, strnlen(id, UID_LENGTH));
}

MDVRINGITEM Record(const char *uid, HWND low, USHORT status, USHORT kind)
{
    MDVRINGITEM r{};
    if (uid)
        std::memcpy(r.achItemID, uid, strnlen(uid, UID_LENGTH));
    r.hwnd = low;
    r.usStatus = status;
    r.usKind = kind;
    return r;
}

Ring::Ring(Effects &fx) : fx_(fx), alloc_([](size_t n) { return DA_ALLOC(static_cast<uint32_t>(n)); }) {}

Ring::~Ring()
{
    CloseQueue();
}

Ring::List::iterator Ring::Find(const std::string &uid)
{
    return std::find_if(members_.begin(), members_.end(),
                        [&](const MDVRINGITEM &m) { return UidOf(m.achItemID) == uid; });
}

Ring::List::const_iterator Ring::Find(const std::string &uid) const
{
    return std::find_if(members_.begin(), members_.end(),
                        [&](const MDVRINGITEM &m) { return UidOf(m.achItemID) == uid; });
}

// ---- the queue ----

ULONG Ring::Write(ULONG code, void *block)
{
    {
        std::lock_guard<std::mutex> l(qm_);
        if (!queueClosed_) {
            queue_.push_back({code, block});
            qcv_.notify_one();
            if (!inline_)
                return 0;
        }
    }
    if (inline_ && !queueClosed_) {
        Drain();
        return 0;
    }
    if (block)
        DA_FREE(block);
    fx_.Log(kMsgSystemCall, ERROR_QUE_INVALID_HANDLE, kWriteCall);
    return ERROR_QUE_INVALID_HANDLE;
}

void Ring::CloseQueue()
{
    std::deque<Request> left;
    {
        std::lock_guard<std::mutex> l(qm_);
        queueClosed_ = true;
        left.swap(queue_);
        qcv_.notify_all();
    }
    for (const Request &r : left)
        if (r.block)
            DA_FREE(r.block);
}

size_t Ring::Waiting() const
{
    std::lock_guard<std::mutex> l(qm_);
    return queue_.size();
}

bool Ring::HandleNext(bool wait)
{
    Request r{};
    {
        std::unique_lock<std::mutex> l(qm_);
        if (wait)
            qcv_.wait(l, [&] { return queueClosed_ || !queue_.empty(); });
        if (queue_.empty())
            return false;
        r = queue_.front();
        queue_.pop_front();
    }
    Handle(r);
    if (r.block)
        DA_FREE(r.block);
    return true;
}

void Ring::Drain()
{
    while (HandleNext(false)) {
    }
}

void Ring::Handle(const Request &r)
{
    switch (r.code) {
    case MDV_ADD_ITEM: {
        MDVRINGITEM item{};
        std::memcpy(&item, r.block, sizeof item);
        item.hwnd = 0;
        item.ulReserved = 0;
        fx_.Names(Session(), item);
        try {
            InsertIntoRing(item);
        } catch (const std::bad_alloc &) {
            DecrementCnt();
            fx_.Log(kMsgNoMemory, 0, nullptr);
        }
        break;
    }
    case MDV_REMOVE_ITEM: {
        RemoveBlock b{};
        std::memcpy(&b, r.block, sizeof b);
        RemoveItem(UidOf(b.uid), b.showNeighbour != 0, kRemoveRequest);
        break;
    }
    case MDV_UPDATE_ITEM: SubmitToUpdateItem(*static_cast<const MDVRINGITEM *>(r.block)); break;
    case MDV_CHECK_ITEM: CheckingRingHealth(); break;
    case MDV_KILL_QUEUE: break; // the thread reads on until the queue is closed
    case MDV_CHANGE_ITEM: SubmitToChangeItem(*static_cast<const MDVRINGITEM *>(r.block)); break;
    case MDV_CLOSE_ALL: CloseSession(); break;
    default: fx_.Log(kMsgUnknownRequest, r.code, nullptr); break;
    }
}

// ---- an open-into-ring operation ----

void Ring::SetCondition(ULONG v)
{
    std::lock_guard<std::mutex> l(m_);
    c_.condition = v;
}

ULONG Ring::Condition() const
{
    std::lock_guard<std::mutex> l(m_);
    return c_.condition;
}

void Ring::SetVisibility(HWND low)
{
    bool show = true;
    {
        std::lock_guard<std::mutex> l(m_);
        if (c_.condition) {
            show = c_.ringSize == 0 || c_.showNext;
            if (show)
                c_.showNext = 0;
            ++c_.ringSize;
        }
    }
    fx_.ShowFrame(low, show);
}

void Ring::EndOperation(bool tellManager)
{
    if (tellManager)
        fx_.ManagerCommands(true);
    {
        std::lock_guard<std::mutex> l(m_);
        c_.ghosts = c_.lastGhostBatch = 0;
    }
    Write(MDV_CHECK_ITEM, nullptr);
    SetCondition(0);
}

ULONG Ring::AddItems(USHORT count, const UID *uids, const USHORT *types, SIMSESSION *session)
{
    {
        std::lock_guard<std::mutex> l(m_);
        session_ = session;
        if (!c_.condition)
            return 0;
        c_.pending = static_cast<SHORT>(c_.pending + count);
    }
    if (State().pending == 0)
        EndOperation(false);
    fx_.ManagerOperation();
    fx_.ManagerCommands(false);
    ULONG rc = 0;
    for (USHORT i = 0; i < count && uids; ++i) {
        auto *block = static_cast<MDVRINGITEM *>(alloc_(sizeof(MDVRINGITEM)));
        if (!block) {
            fx_.Log(kMsgNoMemory, 0, nullptr);
            DecrementCnt();
            continue;
        }
        std::memset(block, 0, sizeof *block);
        std::memcpy(block->achItemID, uids[i], UID_LENGTH);
        block->usStatus = MDV_STATUS_PENDING;
        block->usKind = types ? types[i] : 0;
        rc = Write(MDV_ADD_ITEM, block);
        if (rc != 0)
            DecrementCnt();
    }
    return rc;
}

void Ring::DecrementCnt()
{
    bool end = false;
    {
        std::lock_guard<std::mutex> l(m_);
        if (!c_.condition)
            return;
        end = --c_.pending == 0;
    }
    if (end)
        EndOperation(true);
}

void Ring::ClearOverLoad(SHORT count)
{
    {
        std::lock_guard<std::mutex> l(m_);
        if (!c_.condition)
            return;
        c_.pending = c_.ghosts = c_.lastGhostBatch = 0;
        c_.ringSize = static_cast<SHORT>(c_.ringSize + count);
    }
    fx_.ManagerCommands(true);
    Write(MDV_CHECK_ITEM, nullptr);
    SetCondition(0);
}

void Ring::NumberGhostWindowsOpened(SHORT count)
{
    {
        std::lock_guard<std::mutex> l(m_);
        if (!c_.condition)
            return;
        c_.ghosts = static_cast<SHORT>(c_.ghosts + count);
        c_.lastGhostBatch = count;
        if (c_.ghosts != 0)
            return;
        c_.pending = 0;
        c_.ringSize = static_cast<SHORT>(c_.ringSize - c_.lastGhostBatch);
        c_.ghosts = c_.lastGhostBatch = 0;
    }
    Write(MDV_CHECK_ITEM, nullptr);
    SetCondition(0);
}

void Ring::AddPhantomWindow()
{
    std::lock_guard<std::mutex> l(m_);
    if (!c_.condition)
        return;
    if (--c_.ghosts != 0)
        return;
    c_.pending = 0;
    c_.ringSize = static_cast<SHORT>(c_.ringSize - c_.lastGhostBatch);
    c_.ghosts = c_.lastGhostBatch = 0;
    c_.condition = 0;
}

void Ring::SetGhostWindows(SHORT count)
{
    {
        std::lock_guard<std::mutex> l(m_);
        if (!c_.condition)
            return;
        c_.pending = static_cast<SHORT>(c_.pending + count);
        if (c_.pending != 0)
            return;
        c_.ghosts = 0;
        c_.ringSize = static_cast<SHORT>(c_.ringSize - count);
        c_.lastGhostBatch = 0;
    }
    CheckingRingHealth();
    SetCondition(0);
}

ULONG Ring::AddGhostWindow(const char *uid)
{
    return ChangeItem(Record(uid, 0, MDV_STATUS_DISPLAY));
}

// ---- reports of library object windows ----

ULONG Ring::UpdateItem(const MDVRINGITEM &item)
{
    if (!Condition())
        return 0;
    if (item.usStatus == MDV_STATUS_DELETE) {
        fx_.ManagerUpdate(item);
        return 0;
    }
    auto *block = static_cast<MDVRINGITEM *>(alloc_(sizeof(MDVRINGITEM)));
    if (!block) {
        fx_.Log(kMsgNoMemory, 0, nullptr);
        return kMsgNoMemory;
    }
    *block = item;
    return Write(MDV_UPDATE_ITEM, block);
}

ULONG Ring::ChangeItem(const MDVRINGITEM &item)
{
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = Find(UidOf(item.achItemID));
        if (it == members_.end())
            return 1;
        if (it->hwnd != item.hwnd && item.usStatus != MDV_STATUS_DISPLAY)
            return 1;
    }
    auto *block = static_cast<MDVRINGITEM *>(alloc_(sizeof(MDVRINGITEM)));
    if (!block) {
        fx_.Log(kMsgNoMemory, 0, nullptr);
        return 0;
    }
    *block = item;
    return Write(MDV_CHANGE_ITEM, block);
}

ULONG Ring::SubmitToRemove(const char *uid, ULONG showNeighbour)
{
    auto *block = static_cast<RemoveBlock *>(alloc_(sizeof(RemoveBlock)));
    if (!block) {
        fx_.Log(kMsgNoMemory, 0, nullptr);
        return 0;
    }
    std::memset(block, 0, sizeof *block);
    if (uid)
        std::memcpy(block->uid, uid, strnlen(uid, UID_LENGTH));
    block->showNeighbour = showNeighbour;
    return Write(MDV_REMOVE_ITEM, block);
}

bool Ring::QueryMember(const MDVRINGITEM &item) const
{
    std::lock_guard<std::mutex> l(m_);
    if (c_.ringSize == 0)
        return false;
    auto it = Find(UidOf(item.achItemID));
    return it != members_.end() && it->hwnd == item.hwnd;
}

void Ring::SetGhostClose(ULONG f)
{
    std::lock_guard<std::mutex> l(m_);
    c_.ghostClose = f;
}

ULONG Ring::CloseAll()
{
    return Write(MDV_CLOSE_ALL, nullptr);
}

ULONG Ring::Kill()
{
    return Write(MDV_KILL_QUEUE, nullptr);
}

// ---- the ring thread's list operations ----

void Ring::InsertIntoRing(MDVRINGITEM item)
{
    {
        std::lock_guard<std::mutex> l(m_);
        if (Find(UidOf(item.achItemID)) != members_.end()) {
            --c_.ringSize;
            return;
        }
        members_.push_back(item);
    }
    fx_.ManagerAdd(item);
}

std::optional<MDVRINGITEM> Ring::DropWindowlessPredecessor(const std::string &uid)
{
    auto it = Find(uid);
    if (it == members_.end() || it == members_.begin())
        return std::nullopt;
    auto prev = std::prev(it);
    if (prev->hwnd)
        return std::nullopt;
    MDVRINGITEM rec = *prev;
    rec.usStatus = MDV_STATUS_DISCARD;
    if (UidOf(prev->achItemID) == anchor_)
        anchor_ = uid;
    members_.erase(prev);
    --c_.ringSize;
    return rec;
}

int Ring::SearchRing(MDVRINGITEM &item)
{
    const std::string uid = UidOf(item.achItemID);
    bool second = false, added = false;
    std::optional<MDVRINGITEM> dropped;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = Find(uid);
        if (it == members_.end()) {
            if (item.usStatus != MDV_STATUS_OK)
                return 0;
            members_.push_back(item);
            added = true;
        } else {
            if (item.usStatus == MDV_STATUS_OK) {
                if (current_.empty())
                    current_ = anchor_ = uid;
                item.usStatus = it->usStatus == MDV_STATUS_LOADERR ? MDV_STATUS_LOADERR : MDV_STATUS_OK;
                if (it->hwnd && it->hwnd != item.hwnd)
                    second = true;
                else
                    it->hwnd = item.hwnd;
            } else {
                it->usStatus = MDV_STATUS_LOADERR;
            }
            dropped = DropWindowlessPredecessor(uid);
        }
    }
    if (added)
        fx_.ManagerAdd(item);
    if (second)
        fx_.SecondWindow(item.hwnd, item.usKind, item.szName);
    if (dropped)
        fx_.ManagerUpdate(*dropped);
    return second ? 1 : 0;
}

void Ring::SubmitToUpdateItem(const MDVRINGITEM &rec)
{
    if (rec.usStatus == MDV_STATUS_LOADERR) {
        MDVRINGITEM copy = rec;
        SearchRing(copy);
        return;
    }
    if (rec.usStatus != MDV_STATUS_OK) {
        fx_.Log(kMsgUnknownRequest, rec.usStatus, nullptr);
        return;
    }
    MDVRINGITEM copy = rec;
    if (SearchRing(copy) != 0)
        return;
    USHORT loaded = 0;
    HWND anchorWin = 0;
    USHORT anchorKind = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        loaded = ++c_.loaded;
        auto a = Find(anchor_);
        if (a != members_.end()) {
            anchorWin = a->hwnd;
            anchorKind = a->usKind;
        }
    }
    if (loaded >= 2) {
        fx_.ChangeStatus(anchorWin, true, anchorKind);
        fx_.ChangeStatus(rec.hwnd, true, rec.usKind);
    } else if (loaded == 1) {
        fx_.ChangeStatus(anchorWin, false, anchorKind);
    }
    fx_.ManagerUpdate(copy);
    if (loaded == 1)
        SendChangePosition(rec);
}

void Ring::SubmitToChangeItem(const MDVRINGITEM &rec)
{
    switch (rec.usStatus) {
    case MDV_STATUS_DELETE: RemoveItem(UidOf(rec.achItemID), true, kRemoveDeleted); break;
    case MDV_STATUS_CLASSCHG:
    case MDV_STATUS_NAMECHG: fx_.ManagerUpdate(rec); break;
    case MDV_STATUS_CLOSE:
        if (!State().ghostClose)
            CloseSession();
        break;
    case MDV_STATUS_DISPLAY: {
        char id[UID_LENGTH + 1] = {};
        std::memcpy(id, rec.achItemID, UID_LENGTH);
        fx_.PostGotoItem(id);
        break;
    }
    default: fx_.Log(kMsgUnknownRequest, rec.usStatus, nullptr); break;
    }
}

void Ring::SendChangePosition(MDVRINGITEM item)
{
    item.usStatus = MDV_STATUS_CHGPOS;
    fx_.ManagerUpdate(item);
}

void Ring::ResetLocked()
{
    members_.clear();
    current_.clear();
    anchor_.clear();
    c_.condition = 0;
    c_.showNext = 1;
    c_.ringSize = 0;
    c_.loaded = 0;
    c_.ghosts = c_.lastGhostBatch = c_.pending = 0;
}

void Ring::RemoveItem(const std::string &uid, bool showNeighbour, int mode)
{
    // The neighbour by item id; empty is the head of the list, between the
    // last member and the first.
    std::string neighbour;
    MDVRINGITEM member{};
    bool displayFirst = false;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = Find(uid);
        if (it == members_.end())
            return;
        member = *it;
        auto next = std::next(it);
        if (mode == kRemoveAll && it == members_.begin())
            neighbour = uid;
        else if (next != members_.end())
            neighbour = UidOf(next->achItemID);
        if (showNeighbour && neighbour != uid && current_ != uid) {
            neighbour = current_;
            displayFirst = true;
        }
    }
    if (displayFirst)
        DisplayItem(uid.c_str(), true);

    LONG reply = MDV_CLOSE_DONE;
    if (mode != kRemoveDeleted && member.hwnd) {
        reply = fx_.AskClose(member.hwnd);
        if (reply == MDV_CLOSE_SAVES) {
            if (!fx_.WaitOnSave())
                fx_.RemoveControls(member.hwnd, member.usKind);
            reply = MDV_CLOSE_DONE;
        }
    }
    if (reply != MDV_CLOSE_DONE) {
        SendChangePosition(member);
        return;
    }
    MDVRINGITEM gone = member;
    gone.usStatus = MDV_STATUS_DISCARD;
    fx_.ManagerUpdate(gone);

    MDVRINGITEM next{};
    bool haveNext = false;
    {
        std::lock_guard<std::mutex> l(m_);
        if (neighbour.empty() && !members_.empty())
            neighbour = UidOf(showNeighbour ? members_.front().achItemID : members_.back().achItemID);
        auto n = Find(neighbour);
        if (neighbour != uid && n != members_.end()) {
            next = *n;
            haveNext = true;
        }
    }
    if (haveNext && (showNeighbour || mode == kRemoveRequest || mode == kRemoveDeleted)) {
        SendChangePosition(next);
        if (next.hwnd)
            fx_.PlaceNeighbour(next.hwnd, next.usKind,
                               mode == kRemoveRequest ? Neighbour::BehindManager : Neighbour::OnTop);
    }
    HWND firstWin = 0;
    USHORT firstKind = 0;
    bool onlyOne = false;
    std::string first;
    {
        std::lock_guard<std::mutex> l(m_);
        if (haveNext)
            current_ = neighbour;
        auto it = Find(uid);
        if (it != members_.end()) {
            members_.erase(it);
            --c_.ringSize;
        }
        if (anchor_ == uid)
            anchor_ = haveNext ? neighbour : std::string();
        if (current_ == uid)
            current_.clear();
        if (c_.ringSize == 1 && !members_.empty()) {
            onlyOne = true;
            firstWin = members_.front().hwnd;
            firstKind = members_.front().usKind;
        }
        if (!members_.empty())
            first = UidOf(members_.front().achItemID);
    }
    if (onlyOne && firstWin)
        fx_.ChangeStatus(firstWin, false, firstKind);
    if (!first.empty())
        DisplayItem(first.c_str(), true);
    // The last member gone: the ring starts afresh, and the next window
    // that joins it shows.
    std::lock_guard<std::mutex> l(m_);
    if (members_.empty())
        ResetLocked();
}

bool Ring::DisplayItem(const char *id, bool activate)
{
    const std::string uid = UidOf(id);
    MDVRINGITEM m{};
    HWND previous = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = Find(uid);
        if (it == members_.end() || !it->hwnd)
            return false;
        m = *it;
        if (!current_.empty() && current_ != uid) {
            auto p = Find(current_);
            if (p != members_.end() && p->hwnd != m.hwnd)
                previous = p->hwnd;
        }
        current_ = uid;
        if (anchor_.empty())
            anchor_ = uid;
    }
    SendChangePosition(m);
    fx_.Display(m.hwnd, m.usKind, activate);
    if (previous)
        fx_.HideFrame(previous);
    return true;
}

bool Ring::Step(bool forward)
{
    std::string target;
    {
        std::lock_guard<std::mutex> l(m_);
        auto cur = Find(current_);
        if (current_.empty() || cur == members_.end())
            return true;
        auto it = cur;
        for (;;) {
            if (forward) {
                ++it;
                if (it == members_.end())
                    it = members_.begin();
            } else {
                if (it == members_.begin())
                    it = members_.end();
                --it;
            }
            if (it == cur)
                break;
            if (it->hwnd) {
                target = UidOf(it->achItemID);
                break;
            }
        }
    }
    if (target.empty()) {
        fx_.Alarm();
        fx_.Log(forward ? kMsgNoNext : kMsgRingCall, 0, nullptr);
        return true;
    }
    DisplayItem(target.c_str(), true);
    return true;
}

bool Ring::GotoNext()
{
    return Step(true);
}

bool Ring::GotoPrevious()
{
    return Step(false);
}

void Ring::CloseSession()
{
    const bool mainClosing = fx_.MainClosing();
    bool wasClosing = false;
    std::string first;
    {
        std::lock_guard<std::mutex> l(m_);
        if (mainClosing)
            c_.closing = 1;
        wasClosing = c_.closing != 0;
        if (!wasClosing) {
            c_.closing = 1;
            if (!members_.empty())
                first = UidOf(members_.front().achItemID);
        }
    }
    if (wasClosing) {
        if (!mainClosing) {
            fx_.ClosingAlready();
            fx_.Log(kMsgRingCall, 0, nullptr);
        }
        return;
    }
    if (!first.empty())
        DisplayItem(first.c_str(), true);
    std::vector<std::string> order;
    {
        std::lock_guard<std::mutex> l(m_);
        if (c_.ringSize != 0 || !members_.empty())
            for (auto it = members_.rbegin(); it != members_.rend(); ++it)
                order.push_back(UidOf(it->achItemID));
    }
    for (const std::string &uid : order)
        RemoveItem(uid, false, kRemoveAll);
    std::lock_guard<std::mutex> l(m_);
    c_.closing = 0;
}

void Ring::CheckingRingHealth()
{
    std::vector<MDVRINGITEM> dropped;
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto it = members_.end(); it != members_.begin();) {
            --it;
            if (it->hwnd)
                continue;
            MDVRINGITEM rec = *it;
            rec.usStatus = MDV_STATUS_DISCARD;
            dropped.push_back(rec);
            if (UidOf(it->achItemID) == current_)
                current_.clear();
            if (UidOf(it->achItemID) == anchor_)
                anchor_.clear();
            it = members_.erase(it);
            --c_.ringSize;
        }
        if (!dropped.empty() && members_.empty())
            ResetLocked();
    }
    for (const MDVRINGITEM &r : dropped)
        fx_.ManagerUpdate(r);
}

bool Ring::ModifyLowList(std::vector<HWND> &list) const
{
    std::lock_guard<std::mutex> l(m_);
    if (members_.empty())
        return false;
    std::vector<HWND> out;
    out.reserve(list.size() + members_.size() + 1);
    for (HWND h : list)
        if (std::none_of(members_.begin(), members_.end(), [&](const MDVRINGITEM &m) { return m.hwnd == h; }))
            out.push_back(h);
    for (const MDVRINGITEM &m : members_)
        out.push_back(m.hwnd);
    list.swap(out);
    return true;
}

void Ring::ResetRing()
{
    std::vector<HWND> frames;
    {
        std::lock_guard<std::mutex> l(m_);
        if (resetDone_)
            return;
        resetDone_ = true;
        for (const MDVRINGITEM &m : members_)
            if (m.hwnd)
                frames.push_back(m.hwnd);
    }
    for (HWND h : frames)
        fx_.ShowFrame(h, true);
}

std::vector<MDVRINGITEM> Ring::Members() const
{
    std::lock_guard<std::mutex> l(m_);
    return {members_.begin(), members_.end()};
}

std::string Ring::Current() const
{
    std::lock_guard<std::mutex> l(m_);
    return current_;
}

std::string Ring::Anchor() const
{
    std::lock_guard<std::mutex> l(m_);
    return anchor_;
}

Counters Ring::State() const
{
    std::lock_guard<std::mutex> l(m_);
    return c_;
}

SIMSESSION *Ring::Session() const
{
    std::lock_guard<std::mutex> l(m_);
    return session_;
}

} // namespace kqz::rm
