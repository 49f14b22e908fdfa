/*
 * A small stand-in of the request daemon for the client interface's tests:
 * it owns \QUEUES\KQZODAMN, answers connect, disconnect, end-request and
 * give-element messages as the daemon does, and records every message it
 * read (with the writer's process and the blocks that came along) so a test
 * can look at what the client sent. A test shapes its answers through the
 * public fields before it starts it.
 */
#ifndef KQZ_DA_FAKEDMN_H
#define KQZ_DA_FAKEDMN_H

#include "kqzdmnmsg.h"
#include "kqzisoq.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::dafake {

struct Seen {
    dmn::QueueMsg msg;
    PID writer = 0;
    ULONG priority = 0;
    std::vector<std::string> blocks;    // the contents of the blocks that came along
    std::shared_ptr<void> requestBlock; // with readBlocksAtAnswer: the request's block, still mapped
};

class FakeDaemon {
public:
    FakeDaemon() = default;
    FakeDaemon(const FakeDaemon &) = delete;
    FakeDaemon &operator=(const FakeDaemon &) = delete;
    ~FakeDaemon();

    // Creates the queue; false when it cannot.
    bool Create();
    // Serves on a thread of its own until Stop (or a terminate message).
    void Start();
    // Serves on the calling thread until a terminate message comes.
    void Run();
    // Writes a terminate message through the daemon's own connection and waits for the thread.
    void Stop();
    // Deletes the queue, as a daemon that ends does.
    void Close();

    // Waits until n messages were read (at most 20 s); the messages seen so far.
    std::vector<Seen> WaitSeen(size_t n);
    std::vector<Seen> SeenNow();

    // Shapes of the answers.
    uint16_t connectCode = 0;
    bool answerConnect = true;
    // The code of a request's answer; 0 answers with the response storage.
    std::function<uint16_t(const dmn::QueueMsg &)> requestCode = [](const dmn::QueueMsg &) { return uint16_t{0}; };
    // Requests are held until this many have come, then answered in reverse order.
    size_t holdRequests = 0;
    // Requests are held until Release().
    bool holdAll = false;
    // A request's block is read when the request is answered, as the daemon copies it into its
    // response then, not when it came: the response shows what the block holds at the answer.
    bool readBlocksAtAnswer = false;
    uint16_t giveCode = 0;
    // Written before the type-9 answer of a give, to be skipped by the client.
    bool strayBeforeGive = false;

    void Release();

    // The response the fake builds for a request: "RESP:" + the request's block.
    static std::string Response(const std::string &block) { return "RESP:" + block; }
    static constexpr uint32_t kFirstClientId = 100;
    static constexpr uint32_t kFirstRecord = 500;

private:
    void Handle(const Seen &s);
    void Answer(const std::string &queue, const dmn::ReplyMsg &reply, const std::string &response = {});
    void AnswerRequest(const Seen &s);

    PISOQ queue_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    std::vector<Seen> held_;
    bool released_ = false;
    std::map<uint32_t, std::string> clients_; // client id -> its reply queue
    uint32_t nextClient_ = 0;
};

} // namespace kqz::dafake

#endif
