// What an isolator program leaves for the one that follows it in the same
// root: the servers registered with it and the START programs it launched,
// each with its process.
//
// Servers outlive their isolator program and register again with the next
// one, but only at their next look, which a server makes while it waits for
// messages (every few hundred milliseconds) and not while it is busy. A
// session request that reaches the new program first would otherwise find a
// START server unknown and start a second copy of it. The new program reads
// the notes once at its start: a server whose process still lives is
// expected back and is not started again meanwhile.
//
// The notes are one file in the root's namespace folder, which the kernel
// clears once every process of the root has ended, so a fresh start of the
// installation finds none. It is rewritten whole (a temporary file renamed
// over it) whenever a server registers or ends or a program is launched;
// one that cannot be read is taken for none.
#ifndef KQZLI_HANDOVER_H
#define KQZLI_HANDOVER_H

#include "kqz/dos_base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::li {

struct HandoverNote {
    enum Kind : char { kRegistered = 'R', kLaunched = 'S' };
    Kind kind = kRegistered;
    std::string name; // the server's name, upper-cased
    PID pid = 0;      // the server's process, or the launched program's
    int64_t atMs = 0; // when it was noted, milliseconds of the wall clock
};

// The notes' file in the current root's namespace folder.
std::string HandoverPath();

// The one encoder and the one decoder of the notes' text: a line each,
// "KIND NAME PID AT". A line that does not read is passed over.
std::string EncodeHandover(const std::vector<HandoverNote> &notes);
std::vector<HandoverNote> DecodeHandover(const std::string &text);

// Writes the notes (owner-only, replacing the file in one step); false when
// they could not be written, which costs only the handover.
bool SaveHandover(const std::vector<HandoverNote> &notes);
// The notes the last program left, none when there is no readable file.
std::vector<HandoverNote> LoadHandover();

// Milliseconds of the wall clock, the time base of the notes.
int64_t WallMs();

} // namespace kqz::li

#endif
