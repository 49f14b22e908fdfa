// The mail manager's receive rules that need no window: which attachments
// are interchange files by their names, how the sender's work-file names
// group attachments into one document's parts, the course of one message's
// storing with its roll-back, the prompt a failure gets, the order in which
// the selected messages come round, and the saved receive choices.
#ifndef KQZ_MMRECVCORE_H
#define KQZ_MMRECVCORE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::mm {

// Part kinds of the library.
inline constexpr uint32_t kKindBase = 128, kKindNoteLog = 64, kKindAnnotation = 8;
// The content classes a received message's note text and a note-log file
// are stored with.
inline constexpr uint32_t kClassNoteText = 40, kClassNoteLog = 400;

// Whether a name asks to be imported as an interchange file: the first three
// characters after its last dot are "CIF", case counting ("DATA.CIFX" does,
// "DATA.cif" does not).
bool NameAsksInterchange(std::string_view name);

// Whether an attachment begins a new item or continues the one before it,
// and with which part kind.
struct Continuation {
    bool newItem = true;
    uint32_t kind = kKindBase;
    bool operator==(const Continuation &) const = default;
};
// prev is empty for the first attachment of a message.
Continuation DetermineItemContinuation(std::string_view prev, std::string_view cur, bool prevInterchange,
                                       bool curInterchange);

// One attachment as the receive takes it: its name as sent, its work file,
// and the format the person gave it (interchange, or the content class of a
// plain part; 0 leaves the choice to the name).
struct Attachment {
    std::string name;
    std::string path;
    bool interchange = false;
    uint32_t contentClass = 0;
};

struct ReceivedMessage {
    std::string notePath;
    std::vector<Attachment> attachments;
};

// One item that an interchange import made, and the folder of the same file
// that holds it (empty for a top-level item).
struct Made {
    std::string itemId;
    std::string folderId;
};

// The library calls the storing of one message makes.
struct ReceiveCalls {
    std::function<uint32_t(std::string *folderId)> createFolder;
    // A new document holding the file as its first part; leaves nothing on
    // failure.
    std::function<uint32_t(const std::string &path, uint32_t contentClass, std::string *itemId)> storeNew;
    std::function<uint32_t(const std::string &itemId, const std::string &path, uint32_t contentClass, uint32_t part,
                           uint32_t kind)>
        catalogPart;
    // Also after a failure, the items made before it.
    std::function<uint32_t(const std::string &path, std::vector<Made> *made)> importInterchange;
    std::function<uint32_t(const std::string &folderId, const std::string &itemId)> addFolderItem;
    std::function<uint32_t(const std::string &itemId)> addToBasket;
    std::function<void(const std::string &itemId)> deleteItem;
    std::function<bool()> stopped; // a cancel of either window, or a close
};

struct ReceiveOptions {
    bool folderPerMessage = true;
    bool toBasket = false;
};

// Stores one message: the note text as a document, each attachment as a new
// document, a further part of one, or an interchange import. 0, or the
// failing call's code with the failing attachment's name (empty for the note
// or the folder). A failure, or a stop asked for meanwhile, leaves nothing
// of the message in the library. Attachments given no format are decided by
// their names (and so updated).
uint32_t ImportMessage(const ReceiveCalls &calls, const ReceiveOptions &options, ReceivedMessage &message,
                       std::string *failedName);

// The prompt a failed message gets: its message and whether it offers
// Abort, Retry and Ignore (else OK only).
struct ReceivePrompt {
    uint32_t message = 0;
    bool abortRetryIgnore = true;
    bool operator==(const ReceivePrompt &) const = default;
};
ReceivePrompt PromptForReceiveFailure(uint32_t result);

// The course through the selected messages: each handled message gets its
// received mark; a skipped one comes back once the others are done.
struct MessageMark {
    bool selected = false;
    bool received = false;
};
struct Cursor {
    size_t index = 0;      // of the container's record, in item order
    uint16_t position = 0; // in the current pass
    bool firstPass = true;
};
// The first selected message (nullopt: none is selected).
std::optional<Cursor> FirstSelected(const std::vector<MessageMark> &marks);
// The message after the one at c still to be received, in container order,
// starting again at the first selected past the last (nullopt: none left).
std::optional<Cursor> NextSelected(const std::vector<MessageMark> &marks, Cursor c);

// The choices of the receive dialog that its settings record keeps, and the
// defaults of a user without one.
struct ReceiveChoices {
    uint16_t format = 2; // 1 interchange, 2 a content class, 3 by the file's name
    uint32_t contentClass = 1;
    bool addToBasket = true;
    std::string basketId; // empty: the first listed
    bool folderPerMessage = true;
    bool unreadOnly = true;
    bool operator==(const ReceiveChoices &) const = default;
};
std::optional<ReceiveChoices> ReceiveChoicesFromRecord(const std::vector<uint8_t> &record);
std::vector<uint8_t> RecordFromReceiveChoices(const ReceiveChoices &c);

} // namespace kqz::mm

#endif
