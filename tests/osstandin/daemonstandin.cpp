// The request daemon's object endpoint as the document tests need it:
// kqzdaemonstandin <connection> <folder> registers "KQZODAOS" and keeps each
// element as a file of the folder named by its key. A part request (1634)
// is answered with the element's bytes (result 1 and no bytes when there is
// none); a part message (1556) becomes the element. Every message is a line
// of <folder>/daemon.log, and a line "session N" before it names the session
// it came on (numbered as they first send, a number never used again).
// Messages are served side by side, as a daemon serves its object servers.
// It ends when its starter is gone.
//
// <folder>/daemon.plan injects faults: each line "<1634, 1556 or *> <how>" is
// taken once, in order, by the first message it matches; how is "fail=N"
// (answer with result N and keep or send no bytes), "late=MS" (answer MS
// milliseconds late), "length=D" (an answer D bytes longer, or shorter when
// D is negative, than its fields announce) or "vanish" (end at once,
// answering nothing).
#include "daemonmsg.h"
#include "standinloop.h"

#include "kqz/dos.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace kqz::standin;

// Serves as many messages side by side.
constexpr int kWorkers = 8;

void Log(const std::string &dir, const std::string &line)
{
    static std::mutex mu;
    std::lock_guard lk(mu);
    std::ofstream(dir + "/daemon.log", std::ios::app) << line << "\n";
}

// The sessions that sent something and have not ended, by their number.
struct Sessions {
    std::mutex mu;
    std::map<HISO, int> open;
    int last = 0;
    int Of(HISO from)
    {
        std::lock_guard lk(mu);
        auto [at, fresh] = open.try_emplace(from, 0);
        if (fresh)
            at->second = ++last;
        return at->second;
    }
    void Ended(HISO from)
    {
        std::lock_guard lk(mu);
        open.erase(from);
    }
};

// Read in one piece: a daemon hands over parts of many megabytes.
std::string ReadAll(const std::string &path, bool *found)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    *found = in.good();
    std::string bytes(*found ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The fault the next line of the plan asks of a message of this code.
struct Fault {
    std::string how;
    long value = 0;
};
// A line taken leaves the plan, so a daemon started again goes on behind it.
Fault TakeFault(const std::string &dir, uint16_t code)
{
    static std::mutex mu;
    std::lock_guard lk(mu);
    const std::string plan = dir + "/daemon.plan";
    std::vector<std::string> lines;
    {
        std::ifstream in(plan);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    if (lines.empty())
        return {};
    std::istringstream words(lines.front());
    std::string which, how;
    words >> which >> how;
    if (which != "*" && which != std::to_string(code))
        return {};
    {
        std::ofstream out(plan, std::ios::trunc);
        for (std::size_t i = 1; i < lines.size(); ++i)
            out << lines[i] << "\n";
    }
    const auto eq = how.find('=');
    Fault f{how.substr(0, eq)};
    if (eq != std::string::npos)
        f.value = std::atol(how.c_str() + eq + 1);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string dir = argv[2];
    const PID starter = DosQueryParentPid();
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    if (IsoConnect(argv[1], &conn) != NO_ERROR)
        return 3;
    if (IsoInitServer(conn, "KQZODAOS", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server) != NO_ERROR)
        return 4;
    std::ofstream(dir + "/daemon-ready");
    Sessions sessions;
    ServeSideBySide(
        server, starter, kWorkers,
        [&](void *msg, ULONG cb, HISO from) {
            const auto *body = static_cast<const uint8_t *>(msg) + kHead;
            const uint32_t size = cb > kHead ? static_cast<uint32_t>(cb - kHead) : 0;
            PartHead part;
            const bool whole = DecodePart(from, body, size, part);
            if (size < kBytes) {
                IsoFreeMsg(server, msg);
                return;
            }
            const std::string file = dir + "/" + FileName(part.key);
            Log(dir, "session " + std::to_string(sessions.Of(from)));
            const Fault fault = TakeFault(dir, part.code);
            if (fault.how == "vanish")
                std::_Exit(0);
            if (fault.how == "late")
                std::this_thread::sleep_for(std::chrono::milliseconds(fault.value));
            uint16_t answerCode = 0;
            uint32_t result = 0;
            std::string bytes;
            if (part.code == kPartRequest) {
                answerCode = kPartAnswer;
                bool found = false;
                bytes = ReadAll(file, &found);
                result = found ? 0 : 1;
                if (fault.how == "fail") {
                    result = static_cast<uint32_t>(fault.value);
                    bytes.clear();
                }
                Log(dir, "1634 " + FileName(part.key) + " " + std::to_string(bytes.size()));
            } else if (part.code == kPartMessage) {
                answerCode = kPartMessageAnswer;
                // A message shorter than the part it announces is refused.
                if (!whole) {
                    result = 2;
                } else if (fault.how == "fail") {
                    result = static_cast<uint32_t>(fault.value);
                } else {
                    std::ofstream(file, std::ios::binary | std::ios::trunc)
                        .write(reinterpret_cast<const char *>(body + kBytes), part.size);
                }
                Log(dir, "1556 " + FileName(part.key) + " " + std::to_string(part.size));
            }
            IsoFreeMsg(server, msg);
            if (!answerCode)
                return;
            const uint32_t fields = AnswerBody(answerCode, static_cast<uint32_t>(bytes.size()));
            // A wrong length keeps the fields and adds or drops bytes at the end.
            const long wrong = fault.how == "length" ? std::max<long>(fault.value, -static_cast<long>(fields)) : 0;
            const uint32_t answerBody = static_cast<uint32_t>(static_cast<long>(fields) + wrong);
            auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kHead + std::max(answerBody, fields)));
            if (!r)
                return;
            if (answerBody > fields)
                std::memset(r + kHead + fields, 0, answerBody - fields);
            kqz::dmsg::Answer a;
            a.code = answerCode;
            a.result = result;
            a.size = static_cast<uint32_t>(bytes.size());
            a.bytes = reinterpret_cast<const uint8_t *>(bytes.data());
            EncodeAnswer(from, a, r + kHead);
            if (IsoSend(from, 0, kHead + answerBody, r, ISO_SEND_WHOLE) != NO_ERROR)
                IsoFreeMsg(from, r);
        },
        [&](HISO from) { sessions.Ended(from); });
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return 0;
}
