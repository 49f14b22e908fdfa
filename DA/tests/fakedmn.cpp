/*
 * Plays the daemon's side of the queue protocol so that tests can watch what clients send and
 * choose how they are answered. A thread in Run reads the daemon queue, records each decoded
 * message and passes it to Handle, which picks the reply by type and sends it through Answer to
 * the client's own queue. The recorded and held messages are shared with the test's thread under
 * lock_. Create has to succeed before Start, and the thread must have ended before Close destroys
 * the queue it reads.
 */
#include "fakedmn.h"

#include "kqzdmn.h"
#include "kqzstor.h"

#include <chrono>
#include <cstring>

namespace kqz::dafake {

FakeDaemon::~FakeDaemon()
{
    // A std::thread that is still joinable when destroyed ends the whole program, so it is joined
    // first.
    if (thread_.joinable())
        Stop();
    Close();
}

bool FakeDaemon::Create()
{
    return IsoQueueCreate(DMN_DAEMON_QUEUE, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &queue_) == NO_ERROR;
}

void FakeDaemon::Start()
{
    thread_ = std::thread([this] { Run(); });
}

// Run blocks in a read without a time limit, so it is ended by a message: the terminate of a self
// connection, which carries zero ids.
void FakeDaemon::Stop()
{
    if (!thread_.joinable())
        return;
    PDMNCONNECTION self = nullptr;
    if (DmnConnectSelf(queue_, &self) == 0) {
        DmnTerminate(self);
        DmnDisconnect(self);
    }
    if (thread_.joinable())
        thread_.join();
}

void FakeDaemon::Close()
{
    if (queue_)
        IsoQueueDestroy(queue_);
    queue_ = nullptr;
}

void FakeDaemon::Run()
{
    for (;;) {
        void *buf = nullptr;
        ULONG cb = 0, count = 0, prio = 0;
        QUEUEBLOCK blocks[QUE_MAX_BLOCKS];
        PID writer = 0;
        if (IsoQueueReadMsgBlocks(queue_, SEM_INDEFINITE_WAIT, &buf, &cb, &count, blocks, &writer, &prio) != NO_ERROR)
            return;
        auto msg = dmn::DecodeQueueMsg({static_cast<const uint8_t *>(buf), cb});
        IsoQueueFreeMsgBuf(queue_, buf);
        Seen s;
        s.writer = writer;
        s.priority = prio;
        for (ULONG k = 0; k < count; ++k) {
            s.blocks.emplace_back(static_cast<const char *>(blocks[k].pb), blocks[k].cb);
            // Keeps the first block's storage alive until the last copy of this Seen is gone, so
            // AnswerRequest can read what it holds at that time. The string above keeps the
            // contents as they arrived.
            if (k == 0 && readBlocksAtAnswer)
                s.requestBlock.reset(blocks[k].pb, [](void *p) { CmnFreeStorage(p); });
            else
                CmnFreeStorage(blocks[k].pb);
        }
        // Checked only after the loop, so that the blocks of a refused record are freed too.
        if (!msg)
            continue;
        s.msg = *msg;
        {
            std::lock_guard lk(lock_);
            seen_.push_back(s);
        }
        changed_.notify_all();
        // Only the daemon's own connection (ids 0) stops it; a client's
        // terminate is recorded and left for the test to look at.
        if (msg->type == dmn::kMsgTerminate && msg->clientId == 0 && msg->clientRecord == 0)
            return;
        Handle(s);
    }
}

// Returns after 20 seconds even with fewer than n messages, so callers have to check the size.
std::vector<Seen> FakeDaemon::WaitSeen(size_t n)
{
    std::unique_lock lk(lock_);
    changed_.wait_for(lk, std::chrono::seconds(20), [&] { return seen_.size() >= n; });
    return seen_;
}

std::vector<Seen> FakeDaemon::SeenNow()
{
    std::lock_guard lk(lock_);
    return seen_;
}

void FakeDaemon::Release()
{
    std::vector<Seen> held;
    {
        std::lock_guard lk(lock_);
        released_ = true;
        // Taken out under the lock but answered after it is dropped, so Run can go on recording
        // meanwhile. With released_ set, holdAll no longer holds later requests.
        held.swap(held_);
    }
    for (const Seen &s : held)
        AnswerRequest(s);
}

void FakeDaemon::Answer(const std::string &queue, const dmn::ReplyMsg &reply, const std::string &response)
{
    PISOQ q = nullptr;
    if (IsoQueueConnect(ISOQ_KIND_QUEUE, queue.c_str(), 0, 0, &q) != NO_ERROR)
        return;
    dmn::ReplyMsgImage image;
    dmn::ReplyMsg r = reply;
    void *storage = nullptr;
    if (!response.empty()) {
        storage = CmnGetStorage(static_cast<ULONG>(response.size()));
        std::memcpy(storage, response.data(), response.size());
        r.responseLength = static_cast<uint32_t>(response.size());
        r.responseId = dmn::kFirstBlockId;
    }
    dmn::EncodeReplyMsg(r, image);
    void *buf = IsoQueueAllocMsgBuf(q, dmn::kReplyMsgLen);
    std::memcpy(buf, image.data(), image.size());
    QUEUEBLOCK block{storage, r.responseLength};
    // A written buffer belongs to the queue; after a failed write it is still ours to free. The
    // response storage is freed here either way.
    if (IsoQueueWriteMsgBlocks(q, buf, dmn::kReplyMsgLen, storage ? 1 : 0, &block, 0, 0) != NO_ERROR)
        IsoQueueFreeMsgBuf(q, buf);
    if (storage)
        CmnFreeStorage(storage);
    IsoQueueDisconnect(q);
}

void FakeDaemon::AnswerRequest(const Seen &s)
{
    dmn::ReplyMsg r;
    r.type = dmn::kReplyRequest;
    r.code = requestCode(s.msg);
    r.value = s.msg.requestNumber;
    r.releaseFlag = s.msg.releaseFlag;
    std::string block = s.blocks.empty() ? std::string() : s.blocks.front();
    // Replaces the copy made on arrival with the block's present contents, using the length given
    // in the message.
    if (s.requestBlock)
        block.assign(static_cast<const char *>(s.requestBlock.get()), s.msg.blockLength);
    Answer(s.msg.replyQueue, r, r.code == 0 ? Response(block) : std::string());
}

void FakeDaemon::Handle(const Seen &s)
{
    const dmn::QueueMsg &m = s.msg;
    switch (m.type) {
    case dmn::kMsgConnect: {
        if (!answerConnect)
            return;
        // Id and record advance together, so the first client gets kFirstClientId and
        // kFirstRecord, the next one more of each.
        uint32_t id = kFirstClientId + nextClient_;
        dmn::ReplyMsg r;
        r.type = dmn::kReplyConnect;
        r.code = connectCode;
        r.value = id;
        r.clientRecord = kFirstRecord + nextClient_;
        ++nextClient_;
        clients_[id] = m.replyQueue;
        Answer(m.replyQueue, r);
        return;
    }
    case dmn::kMsgDisconnect: {
        auto it = clients_.find(m.clientId);
        if (it == clients_.end())
            return;
        dmn::ReplyMsg r;
        r.type = dmn::kReplyDisconnect;
        Answer(it->second, r);
        // Erased only after the answer, which still reads the queue name from the entry.
        clients_.erase(it);
        return;
    }
    case dmn::kMsgEndRequest: {
        std::vector<Seen> ready;
        {
            std::lock_guard lk(lock_);
            if (holdAll && !released_) {
                held_.push_back(s);
                return;
            }
            if (holdRequests) {
                held_.push_back(s);
                if (held_.size() < holdRequests)
                    return;
                // Answers go out in reverse: with holdRequests at 3, the third request releases
                // all three as 3, 2, 1.
                ready.assign(held_.rbegin(), held_.rend());
                held_.clear();
            } else {
                ready.push_back(s);
            }
        }
        for (const Seen &r : ready)
            AnswerRequest(r);
        return;
    }
    case dmn::kMsgGiveElement: {
        auto it = clients_.find(m.clientId);
        if (it == clients_.end())
            return;
        // Puts an answer of another type ahead of the expected one, so the client meets it while
        // waiting for its element.
        if (strayBeforeGive) {
            dmn::ReplyMsg stray;
            stray.type = dmn::kReplyRequest;
            stray.value = 77;
            Answer(it->second, stray);
        }
        dmn::ReplyMsg r;
        r.type = dmn::kReplyElementGiven;
        r.code = giveCode;
        Answer(it->second, r);
        return;
    }
    default: return;
    }
}

} // namespace kqz::dafake
