// The index form's rules that need no window: the folder-key criterion, the
// option words of KQZ_DA_OPTS, the exit record's packed head and the
// messages a save-record exit answers.
#ifndef KQZ_IFCORE_H
#define KQZ_IFCORE_H

#include "kqzoif.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::ifm {

// The criterion that finds the key folders: A<id> EQ "value", every double
// quote of the value doubled so that it stays one literal.
std::string KeyCriterion(USHORT attrId, const char *value);

// True when the comma-separated option words hold the word (case and the
// blanks around a word do not count).
bool HasOption(const char *options, const char *word);

// The head's words as the exits receive them.
struct HeadWords {
    std::array<ULONG, UXHEAD_WORDS> w{};
    ULONG countWord = 0;
};
HeadWords PackHead(const UXITEMSTRUCT &head);

// What a save-record exit said: each message at most kExitMessageSize bytes
// with its zero; a message without a zero there is cut on a character
// boundary and ends the list, and at most kExitMessagesMax are read.
constexpr size_t kExitMessageSize = 256;
constexpr size_t kExitMessagesMax = 64;
struct ExitMessage {
    std::string text;
    USHORT attrId = 0;
};
std::vector<ExitMessage> ReadExitMessages(const char *list, const USHORT *attrIds);

// The attribute ids of a view in class order, separated by ",".
std::string ClassOrderText(const std::vector<USHORT> &ids);

} // namespace kqz::ifm

#endif
