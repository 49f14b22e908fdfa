// LBSTCHLD <server> <child> <mode> <file> [more...]: the child the process
// frame's tests start. Modes:
//   join    joins through the handshake, writes what it finds in the control
//           block into <file>, then serves its endpoint and echoes a shutdown;
//   ignore  joins, then ignores every request;
//   badlen  sends a first message of the wrong length;
//   abort   answers the handshake with 10001 and code 4242 at 64;
//   silent  never sends anything;
//   args    writes its arguments into <file>, then stays silent.
#include "kqzlbctl.h"
#include "kqzlbproc.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void WriteFile(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    if (std::FILE *f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
    }
}

[[noreturn]] void Idle()
{
    for (;;)
        DosSleep(1000);
}

// What the block holds, as the test compares it: one finding a line.
std::string Findings(LBS_CONTROL *c)
{
    std::string out;
    auto line = [&](const std::string &s) { out += s + "\n"; };
    if (!c)
        return "no control\n";
    LBS_VOLUME *v = LbsFindVolumeByID(20, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
    line(std::string("volume 20 ") + (v ? v->szLabel : "-"));
    LBS_COLLECTION *col = LbsFindCollection("COLLB", c->usCollectionCount, LbsCollectionTable(c));
    line("collection COLLB " + (col ? std::to_string(col->usCollectionId) : std::string("-")));
    LBS_MGTCLASS *m = LbsFindMgtClass("MGCB", c->usMgtClassCount, LbsMgtClassTable(c));
    line("mgtclass MGCB " + (m ? std::to_string(m->usMgtClassId) : std::string("-")));
    LBS_STGGROUP *g = LbsStgGroupTable(c);
    LBS_STGCLASS *s = g ? LbsFindStorageClass("STCB", g->usStgClassCount, LbsStgClasses(c, g), LBS_STC_ANY) : nullptr;
    line("stgclass STCB " + (s ? std::to_string(s->usStgClassId) : std::string("-")));
    LBS_COLLECTION *pc = nullptr;
    LBS_MGTCLASS *pm = nullptr;
    LBS_STGCLASS *ps = nullptr;
    const APIRET rc = LbsLookupObjectSMSInfo(c, 2, 7, 5, &pc, &pm, &ps);
    line("lookup " + std::to_string(rc) + " " + (pc ? pc->szName : "-") + " " + (pm ? pm->szName : "-") + " " +
         (ps ? ps->szName : "-"));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const std::string server = argv[1], child = argv[2], mode = argv[3], file = argv[4];
    if (mode == "args") {
        std::string text;
        for (int i = 1; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        WriteFile(file, text);
        Idle();
    }
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect((server + child).c_str(), &conn) != NO_ERROR)
        return 3;
    ISOSERVER *own = nullptr;
    if (IsoInitServer(conn, (server + child).c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &own) != NO_ERROR)
        return 4;
    if (mode == "silent")
        Idle();
    if (mode == "badlen" || mode == "abort") {
        ISOSESSION *init = nullptr;
        if (IsoInitClient(conn, (server + "DISTINIT").c_str(), 0, 0, 0, 0, &init) != NO_ERROR)
            return 5;
        if (mode == "badlen") {
            // The start request cut short: the opcode is right, the length is not.
            constexpr ULONG kShort = 60;
            auto *msg = static_cast<uint8_t *>(IsoAllocMsg(init, LBS_CTLMSG_CODE, kShort));
            std::memset(msg + sizeof(ISOMSGHDR), 0, kShort - sizeof(ISOMSGHDR));
            const uint16_t opcode = LBSOPCODE_INITIALIZE;
            std::memcpy(msg + offsetof(LBS_CTLMSG, usOpcode), &opcode, sizeof opcode);
            IsoSend(init, 0, kShort, msg, ISO_SEND_WHOLE);
        } else {
            void *msg = IsoAllocMsg(init, LBS_CTLMSG_CODE, LBS_CTLMSG_SIZE);
            LBS_CTLFIELDS f{};
            f.usOpcode = LBSOPCODE_ABORT;
            f.usRc = 4242;
            LbsEncodeCtlMsg(msg, &f);
            IsoSend(init, 0, LBS_CTLMSG_SIZE, msg, ISO_SEND_WHOLE);
        }
        Idle();
    }
    LBS_CONTROL *control = nullptr;
    PID parent = 0;
    ULONG value = 0;
    if (LbsJoinParent(conn, server.c_str(), child.c_str(), 77, &control, &parent, &value) != NO_ERROR)
        return 6;
    WriteFile(file, "parent " + std::to_string(value) + "\n" + Findings(control));
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        if (IsoReceive(own, SEM_INDEFINITE_WAIT, &msg, &cb, &resp) != NO_ERROR)
            continue;
        LBS_CTLFIELDS f{};
        const bool shutdown = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR && f.usOpcode == LBSOPCODE_SHUTDOWN;
        IsoFreeMsg(own, msg);
        if (shutdown && mode == "join") {
            void *echo = IsoAllocMsg(resp, LBS_CTLMSG_CODE, LBS_CTLMSG_SIZE);
            LBS_CTLFIELDS e{};
            e.usOpcode = LBSOPCODE_SHUTDOWN;
            std::strcpy(e.szName, child.c_str());
            LbsEncodeCtlMsg(echo, &e);
            IsoSend(resp, 0, LBS_CTLMSG_SIZE, echo, ISO_SEND_WHOLE);
            LbsCloseProcessSemaphores(control);
            LbsDeallocateControl(control);
            IsoEndServer(conn, own);
            IsoDisconnect(conn);
            return 0;
        }
    }
}
