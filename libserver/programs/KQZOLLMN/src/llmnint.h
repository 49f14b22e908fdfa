// What the main program's own files share beyond kqzllmn.h: its report and
// trace helpers, the start of programs of the family and their handshakes.
#ifndef KQZ_LLMNINT_H
#define KQZ_LLMNINT_H

#include "kqzllmn.h"

#include "kqzprb.h"
#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

namespace kqz::llmn {

constexpr const char *kSource = "KQZPLLMN";
constexpr const char *kChildProgram = "KQZOLLCH";
constexpr const char *kJobberProgram = "KQZOLLJB";

// Waits of the family's start and end, in milliseconds.
constexpr ULONG kHandshakeMs = 60000;        // each step of a start handshake
constexpr ULONG kDebugHandshakeMs = 3000000; // the same under the debugger
constexpr ULONG kConsumerStartMs = 60000;
constexpr ULONG kConsumerEndMs = 30000;
constexpr ULONG kProcessorStopMs = 30000; // an active processor's last request block
constexpr ULONG kProcessorEndMs = 1000;   // a stopped processor's end
constexpr ULONG kJobberAnswerMs = 60000;
constexpr ULONG kJobberEndMs = 15000;
constexpr ULONG kKillWaitMs = 2000;
// A process that fails within this time of its start failed "at once": the
// next start of its record waits kRestartFirstMs, doubled for each such
// failure in a row, at most kRestartMaxMs.
constexpr uint64_t kQuickFailureMs = 10000;
constexpr uint64_t kRestartFirstMs = 1000;
constexpr uint64_t kRestartMaxMs = 60000;
// How long a session request waits for a dormant processor (setting
// KQZSESSIONWAIT, seconds).
constexpr ULONG kSessionWaitDefaultS = 60;
constexpr const char *kSessionWaitSetting = "KQZSESSIONWAIT";
// The handshake wait (setting KQZHANDSHAKEWAIT, seconds; tests shorten it).
constexpr const char *kHandshakeSetting = "KQZHANDSHAKEWAIT";

// The server's memory group, reserved at its largest anyway.
constexpr ULONG kGroupBytes = 1u << 20;
// The control loader's "no row of that configuration id".
constexpr int16_t kLoaderNoRow = 7671;

// Shows a box that only informs without waiting for anyone, and logs it.
void Inform(LS_SERVER_CONTROL *c, const std::string &text);

// A setting in whole seconds within 1 to max, else the default; in ms.
ULONG SettingMs(const char *name, ULONG defaultS, ULONG maxS);
inline ULONG HandshakeMs()
{
    return SettingMs(kHandshakeSetting, kHandshakeMs / 1000, 3600);
}

uint64_t NowMs();
// Reports a code (problem report and component log).
void Report(LS_SERVER_CONTROL *c, APIRET code, ULONG line, const std::string &a = {}, const std::string &b = {},
            const std::string &c3 = {});
void Trace(LS_SERVER_CONTROL *c, const std::string &text);

// Starts a program of the root's BIN folder with these arguments, under the
// debugger (KQZDEBUGGER) when debug is set and the setting names one: its
// process id, or 0.
PID Spawn(LS_SERVER_CONTROL *c, const char *program, const std::vector<std::string> &args, bool debug);
// Whether a process of ours has ended (it is then reaped).
bool Ended(PID pid);
// Waits at most ms for a process's end: true when it ended.
bool WaitEnd(PID pid, ULONG ms);
// Ends a process: asked first, then killed.
void Kill(LS_SERVER_CONTROL *c, PID pid);
// The start handshake with the process pid on a start-up server: its start
// request, the 68-byte answer, and (result not 0) its start result, whose
// word goes to *resultValue. 0, or first / answer / result for the step that
// failed (7601 a wrong message).
APIRET Handshake(LS_SERVER_CONTROL *c, ISOSERVER *srv, PID pid, ULONG ms, APIRET first, APIRET answer, APIRET result,
                 uint32_t *resultValue = nullptr);
// Takes a session's end (the message is handled): true; false for any other message.
bool EndOfSession(ISOSERVER *srv, void *msg);
// While it lives, a thread of its own receives on a start-up server, so that
// the ends of sessions there are answered.
class EndPump {
public:
    explicit EndPump(ISOSERVER *srv);
    ~EndPump();
    EndPump(const EndPump &) = delete;
    EndPump &operator=(const EndPump &) = delete;

private:
    ISOSERVER *srv_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
// Starts the record's child and makes it dormant: 0 or the code.
APIRET StartProcessor(LS_SERVER_CONTROL *c, ISOSERVER *prodInit, uint16_t index);
// Starts the jobber with its handshake and opens the main program's session
// to it: 0 or the code.
APIRET StartJobber(LS_SERVER_CONTROL *c);
// Marks ended processes failed, starts processes for failed records when due,
// starts the jobber again when it ended. Run by the keeper thread.
void KeepPool(LS_SERVER_CONTROL *c);
// The keeper thread (its argument: LS_SERVER_CONTROL) and its end.
APIRET StartKeeper(LS_SERVER_CONTROL *c);
void StopKeeper(LS_SERVER_CONTROL *c);

} // namespace kqz::llmn

#endif
