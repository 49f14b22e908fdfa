// kqzlidemo: a small server and client that show the isolator at work.
//   kqzlidemo server NAME   registers NAME, answers each message with its
//                           text upper-cased, ends after its first client
//                           has ended (or 60 s without one)
//   kqzlidemo client NAME   connects, opens a session to NAME (waiting up to
//                           10 s for it to register), sends "hello", checks
//                           the answer "HELLO", ends the session
#include "kqzli.h"

#include "kqz/dos_proc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Returns 0 only when an end notice arrives. Every other way out of the loop, such as a failed
// receive or no memory for a reply, leaves result at 1. Once the server is registered, every exit
// passes the two closing calls at the bottom, server first and then its connection.
int Server(const char *name)
{
    ISOCONNECTION *conn = nullptr;
    APIRET rc = IsoConnect("KQZLIDEMO.SRV", &conn);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "server: IsoConnect %u\n", rc);
        return 1;
    }
    ISOSERVER *srv = nullptr;
    rc = IsoInitServer(conn, name, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "server: IsoInitServer %u\n", rc);
        IsoDisconnect(conn);
        return 1;
    }
    char ws[ISO_WSID_LEN] = {};
    IsoGetWorkStationID(conn, ws);
    std::printf("server: %s registered, workstation %s\n", name, ws);
    // Flushed at once, so that a script reading this output through a pipe sees the registration
    // while the server is still waiting.
    std::fflush(stdout);
    int result = 1;
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        // The 60000 ms limit applies to each wait, not to the whole run, so a silent client ends
        // the server too.
        rc = IsoRecvMsgAndEnd(srv, 60000, &msg, &cb, &resp);
        if (rc != NO_ERROR) {
            std::fprintf(stderr, "server: IsoRecvMsgAndEnd %u\n", rc);
            break;
        }
        // An end notice carries no text to answer. It goes to IsoDefEndClientProc instead of the
        // IsoFreeMsg below.
        if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kEnd) {
            IsoDefEndClientProc(srv, msg);
            std::printf("server: the client ended its session\n");
            result = 0;
            break;
        }
        // cb counts the header as well, so "hello" arrives as header size + 5 and gives a text of
        // 5 characters. The text is a copy, which lets the message be freed before the reply is
        // built.
        std::string text(static_cast<char *>(msg) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        IsoFreeMsg(srv, msg);
        // toupper is defined only for unsigned char values and EOF, hence the inner cast for bytes
        // above 127.
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto *reply = static_cast<char *>(IsoAllocMsg(resp, ISO_MSG_APPL, sizeof(ISOMSGHDR) + text.size()));
        if (!reply)
            break;
        std::memcpy(reply + sizeof(ISOMSGHDR), text.data(), text.size());
        // The reply is freed here only when the send fails; after a successful send it is no
        // longer this function's to free.
        if (IsoSend(resp, 0, sizeof(ISOMSGHDR) + text.size(), reply, ISO_SEND_WHOLE) != NO_ERROR)
            IsoFreeMsg(resp, reply);
    }
    IsoEndServer(conn, srv);
    IsoDisconnect(conn);
    return result;
}

int Client(const char *name)
{
    ISOCONNECTION *conn = nullptr;
    APIRET rc = IsoConnect("KQZLIDEMO.CLI", &conn);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "client: IsoConnect %u\n", rc);
        return 1;
    }
    ISOSESSION *ses = nullptr;
    char server[ISO_NAME_LEN] = {};
    std::snprintf(server, sizeof server, "%s", name);
    // The server may still be on its way up.
    for (int i = 0; i < 100; ++i) {
        // Only ISO_RC_NOT_IN_TABLE is worth another try; success or any other error leaves the
        // loop. The pauses add up to 100 x 100 ms = 10 s, and time spent inside the calls comes on
        // top.
        rc = IsoInitClient2(conn, server, nullptr, 1, 0, 0, &ses, ISO_PRIORITY_NONE, 5000);
        if (rc != ISO_RC_NOT_IN_TABLE)
            break;
        DosSleep(100);
    }
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "client: IsoInitClient2 %u\n", rc);
        IsoDisconnect(conn);
        return 1;
    }
    const char text[] = "hello";
    auto *msg = static_cast<char *>(IsoAllocMsg(ses, ISO_MSG_APPL, sizeof(ISOMSGHDR) + 5));
    // Five characters without the terminating zero; the receiver takes the length from the message
    // size.
    std::memcpy(msg + sizeof(ISOMSGHDR), text, 5);
    rc = IsoSend(ses, 0, sizeof(ISOMSGHDR) + 5, msg, ISO_SEND_WHOLE);
    void *reply = nullptr;
    ULONG cb = 0;
    if (rc == NO_ERROR)
        rc = IsoReceive(ses, 10000, &reply, &cb, nullptr);
    int result = 1;
    // rc holds the first failure of the two calls, since the receive is tried only after a good
    // send.
    if (rc == NO_ERROR) {
        std::string answer(static_cast<char *>(reply) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        std::printf("client: sent \"hello\", got \"%s\"\n", answer.c_str());
        result = answer == "HELLO" ? 0 : 1;
        IsoFreeMsg(ses, reply);
    } else {
        std::fprintf(stderr, "client: send/receive %u\n", rc);
    }
    IsoEndClient(conn, ses);
    IsoDisconnect(conn);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "server") == 0)
        return Server(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "client") == 0)
        return Client(argv[2]);
    // Wrong usage gives 2, which keeps it apart from the 1 of a failed run.
    std::fprintf(stderr, "usage: kqzlidemo server|client NAME\n");
    return 2;
}
