// The mail manager's send rules that need no window: when Send may be
// pressed, the saved send choices, how names picked from the address list
// join a recipient line, where a refused name stands, and the course of the
// items' export into work files with the prompts its failures get.
#ifndef KQZ_MMSENDCORE_H
#define KQZ_MMSENDCORE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::mm {

// The longest recipient line the address list makes, its terminator
// counted.
inline constexpr size_t kRecipientLine = 1023;

// Whether Send may be pressed: a To line, and for a message a note.
bool SendEnabled(bool itemsDialog, std::string_view to, std::string_view note);

// The choices a send dialog keeps between uses.
struct SendChoices {
    uint16_t priority = 1; // list position: the middle of three
    bool interchange = true;
    bool includeNote = false, includeAnnotations = false;
    bool operator==(const SendChoices &) const = default;
};
// nullopt: no valid record (the first-use choices hold).
std::optional<SendChoices> MessageChoicesFromRecord(const std::vector<uint8_t> &record);
std::optional<SendChoices> ItemsChoicesFromRecord(const std::vector<uint8_t> &record);
std::vector<uint8_t> RecordFromMessageChoices(const SendChoices &c);
// The include flags are kept as 0 with interchange files.
std::vector<uint8_t> RecordFromItemsChoices(const SendChoices &c);

// Names picked from the address list, appended in order to the line with
// the separator; a name that would make the line too long is refused, and
// so are those after it.
struct Gathered {
    std::string line;
    std::optional<size_t> refused; // the index of the first name not added
};
Gathered GatherNames(std::string line, const std::vector<std::string> &addresses, char separator);

// Where a refused recipient stands: the field (0 To, 1 Copy-to) and the
// offset of its first occurrence there; nullopt when it is in neither.
struct NamePlace {
    int field = 0;
    size_t offset = 0;
    bool operator==(const NamePlace &) const = default;
};
std::optional<NamePlace> FindRecipient(std::string_view to, std::string_view cc, std::string_view name);

// The message a failed item of a send is reported with (Abort, Retry and
// Ignore always).
uint32_t PromptForSendFailure(uint32_t result);

// The answers of a message box the export reads.
inline constexpr int kAnswerOk = 1, kAnswerAbort = 3, kAnswerRetry = 4, kAnswerIgnore = 5;

// The calls of the items' export loop.
struct SendLoopCalls {
    // Exports one item into work files: 0 or the failure; a failed item
    // leaves no work file.
    std::function<uint32_t(size_t item)> exportItem;
    // Asks about a failed item: the button chosen.
    std::function<int(uint32_t message, size_t item)> ask;
    std::function<bool()> cancelled;
    std::function<void()> cancel;
};
// Runs the export over count items: the last result, and the number
// exported.
uint32_t RunItemsExport(const SendLoopCalls &calls, size_t count, size_t *done);

// What an item's rights and the person's options allow of its parts.
struct PartRights {
    bool userBase = false, userNotes = false, userAnnotations = true;
    bool classBase = false, classNotes = false, classAnnotations = true;
    bool includeNotes = false, includeAnnotations = false;
};
// The calls of one item's part files: copies the entry's part into the file
// of the kind and number (1 onwards), 0 or the failure.
struct PartCalls {
    std::function<uint32_t(size_t entry, uint32_t kind, uint32_t number)> copy;
    std::function<bool()> cancelled;
};
// Exports the parts of a document or folder, whose part kinds are given in
// order, as part files: the result, and the files made. A document without
// a base-part file fails with 6985 when it may give them (it has none) and
// with 2941 when it may not; at most 1 295 files of one kind are made.
uint32_t ExportItemParts(const PartCalls &calls, bool document, const std::vector<uint32_t> &kinds,
                         const PartRights &rights, size_t *files);

} // namespace kqz::mm

#endif
