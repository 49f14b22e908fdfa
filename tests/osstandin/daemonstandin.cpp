// The request daemon's object endpoint as the document tests need it:
// kqzdaemonstandin <connection> <folder> registers "KQZODAOS" and keeps each
// element as a file of the folder named by its key. A part request (1634)
// is answered with the element's bytes (result 1 and no bytes when there is
// none); a part message (1556) becomes the element. Every message is a line
// of <folder>/daemon.log. Messages are served side by side, as a daemon
// serves its object servers. It ends when its starter is gone.
#include "daemonmsg.h"
#include "standinloop.h"

#include "kqz/dos.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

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

std::string ReadAll(const std::string &path, bool *found)
{
    std::ifstream in(path, std::ios::binary);
    *found = in.good();
    return std::string(std::istreambuf_iterator<char>(in), {});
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
    ServeSideBySide(server, starter, kWorkers, [&](void *msg, ULONG cb, HISO from) {
        const auto *body = static_cast<const uint8_t *>(msg) + kHead;
        const uint32_t size = cb > kHead ? static_cast<uint32_t>(cb - kHead) : 0;
        PartHead part;
        const bool whole = DecodePart(from, body, size, part);
        if (size < kBytes) {
            IsoFreeMsg(server, msg);
            return;
        }
        const std::string file = dir + "/" + FileName(part.key);
        uint16_t answerCode = 0;
        uint32_t result = 0;
        std::string bytes;
        if (part.code == kPartRequest) {
            answerCode = kPartAnswer;
            bool found = false;
            bytes = ReadAll(file, &found);
            result = found ? 0 : 1;
            Log(dir, "1634 " + FileName(part.key) + " " + std::to_string(bytes.size()));
        } else if (part.code == kPartMessage) {
            answerCode = kPartMessageAnswer;
            // A message shorter than the part it announces is refused.
            if (!whole) {
                result = 2;
            } else {
                std::ofstream(file, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char *>(body + kBytes), part.size);
            }
            Log(dir, "1556 " + FileName(part.key) + " " + std::to_string(part.size));
        }
        IsoFreeMsg(server, msg);
        if (!answerCode)
            return;
        const uint32_t answerBody = AnswerBody(answerCode, static_cast<uint32_t>(bytes.size()));
        auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kHead + answerBody));
        if (!r)
            return;
        kqz::dmsg::Answer a;
        a.code = answerCode;
        a.result = result;
        a.size = static_cast<uint32_t>(bytes.size());
        a.bytes = reinterpret_cast<const uint8_t *>(bytes.data());
        EncodeAnswer(from, a, r + kHead);
        if (IsoSend(from, 0, kHead + answerBody, r, ISO_SEND_WHOLE) != NO_ERROR)
            IsoFreeMsg(from, r);
    });
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return 0;
}
