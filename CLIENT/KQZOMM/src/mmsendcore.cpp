// The mail manager's window-free send rules.
#include "mmsendcore.h"

#include "kqzaucfrec.h"

#include <span>

namespace kqz::mm {

namespace {

constexpr uint32_t kMsgNoPath = 6992, kMsgDiskFull = 4493, kMsgItemFailed = 4491;
constexpr uint32_t kRcNoPath = 6991, kRcDiskFull = 6984, kRcNotWritten = 9415;
constexpr uint32_t kRcNoBasePart = 6985, kRcNoRight = 2941;
constexpr uint32_t kKindBase = 128, kKindNoteLog = 64, kKindAnnotation = 8, kMaxPartNumber = 1295;
constexpr uint16_t kPriorities = 3;

std::span<const uint8_t> Span(const std::vector<uint8_t> &v)
{
    return {v.data(), v.size()};
}

} // namespace

bool SendEnabled(bool itemsDialog, std::string_view to, std::string_view note)
{
    return !to.empty() && (itemsDialog || !note.empty());
}

std::optional<SendChoices> MessageChoicesFromRecord(const std::vector<uint8_t> &record)
{
    const auto d = aucf::DecodeSendMessageData(Span(record));
    // The list has positions 0 to 2. A record with another priority is refused as a whole, not
    // just in that field, and so is one never marked as saved.
    if (!d || d->saved == 0 || d->priority >= kPriorities)
        return std::nullopt;
    SendChoices c;
    c.priority = d->priority;
    return c;
}

std::optional<SendChoices> ItemsChoicesFromRecord(const std::vector<uint8_t> &record)
{
    const auto d = aucf::DecodeSendMailData(Span(record));
    if (!d || d->saved == 0 || d->priority >= kPriorities)
        return std::nullopt;
    SendChoices c;
    c.priority = d->priority;
    c.interchange = d->cifFormat != 0;
    // Interchange wins over the include flags, even if a record has them set together;
    // ShowExportOptions then shows both boxes unchecked.
    c.includeNote = !c.interchange && d->includeNote != 0;
    c.includeAnnotations = !c.interchange && d->includeAnnotations != 0;
    return c;
}

std::vector<uint8_t> RecordFromMessageChoices(const SendChoices &c)
{
    aucf::SendMessageData d;
    // Marks the record as written; one that has 0 here is read back as nullopt.
    d.saved = 1;
    d.priority = c.priority;
    const auto bytes = aucf::Encode(d);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> RecordFromItemsChoices(const SendChoices &c)
{
    aucf::SendMailData d;
    d.saved = 1;
    d.priority = c.priority;
    d.cifFormat = c.interchange ? 1 : 0;
    d.includeNote = !c.interchange && c.includeNote ? 1 : 0;
    d.includeAnnotations = !c.interchange && c.includeAnnotations ? 1 : 0;
    const auto bytes = aucf::Encode(d);
    return {bytes.begin(), bytes.end()};
}

Gathered GatherNames(std::string line, const std::vector<std::string> &addresses, char separator)
{
    Gathered g;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Room for the separator and the terminator.
        if (line.size() + addresses[i].size() + 2 > kRecipientLine) {
            g.refused = i;
            // Stops at the first refusal, even if a later, shorter address would fit, so the line
            // always holds an unbroken run from the start of the selection.
            break;
        }
        if (!line.empty())
            line += separator;
        line += addresses[i];
    }
    g.line = std::move(line);
    return g;
}

std::optional<NamePlace> FindRecipient(std::string_view to, std::string_view cc, std::string_view name)
{
    // An empty name would be found at offset 0 of any text, so it is turned away first.
    if (name.empty())
        return std::nullopt;
    if (const size_t p = to.find(name); p != std::string_view::npos)
        return NamePlace{0, p};
    if (const size_t p = cc.find(name); p != std::string_view::npos)
        return NamePlace{1, p};
    return std::nullopt;
}

uint32_t PromptForSendFailure(uint32_t result)
{
    switch (result) {
    case kRcNoPath: return kMsgNoPath;
    // The number of the disk-full message is also accepted as a result, beside the two codes that
    // lead to it.
    case kMsgDiskFull:
    case kRcDiskFull:
    case kRcNotWritten: return kMsgDiskFull;
    default: return kMsgItemFailed;
    }
}

// Takes the items in order and asks about each failure. With three items of which the second fails
// and is ignored, the result is 0 and *done is 2. A cancel ends the loop without a code of its
// own, so a result of 0 does not prove that all items went out.
uint32_t RunItemsExport(const SendLoopCalls &calls, size_t count, size_t *done)
{
    *done = 0;
    uint32_t r = 0;
    size_t i = 0;
    while (r == 0 && !calls.cancelled() && i < count) {
        bool retry = false;
        r = calls.exportItem(i);
        // An item during which the person cancelled is not counted, even if its export succeeded.
        if (r == 0 && !calls.cancelled())
            ++*done;
        if (r != 0 && !calls.cancelled()) {
            switch (calls.ask(PromptForSendFailure(r), i)) {
            // The failure code is kept here, so an abort returns it, unlike a cancel between
            // items.
            case kAnswerAbort: calls.cancel(); break;
            case kAnswerRetry:
                // Clearing the result keeps the loop going, and the retry flag keeps i on the same
                // item.
                r = 0;
                retry = true;
                break;
            case kAnswerIgnore:
            case kAnswerOk: r = 0; break;
            default: break; // the failure stands and ends the export
            }
        }
        if (!retry)
            ++i;
    }
    return r;
}

uint32_t ExportItemParts(const PartCalls &calls, bool document, const std::vector<uint32_t> &kinds,
                         const PartRights &rights, size_t *files)
{
    *files = 0;
    uint32_t r = 0;
    // Copies the entries of one kind, numbering them from 1 within that kind. For kinds 128, 64,
    // 128 a run for 128 copies entries 0 and 2 as numbers 1 and 2 and returns 2. A failed copy
    // does not advance the number, so it is not counted, and the failure in r stops this run and
    // the later ones.
    const auto kindOut = [&](uint32_t kind) {
        uint32_t number = 1;
        for (size_t e = 0; e < kinds.size() && r == 0 && !calls.cancelled() && number <= kMaxPartNumber; ++e) {
            if (kinds[e] != kind)
                continue;
            r = calls.copy(e, kind, number);
            if (r == 0)
                ++number;
        }
        *files += number - 1;
        return number - 1;
    };
    const bool hasParts = !kinds.empty();
    const bool mayBase = rights.userBase && rights.classBase;
    size_t base = 0;
    if (hasParts && document && mayBase)
        base = kindOut(kKindBase);
    // Applies to documents only; a folder may have no base part. A cancel before the first copy
    // also leaves base at 0, which must not be reported as a missing part.
    if (r == 0 && document && base == 0 && !calls.cancelled())
        r = mayBase ? kRcNoBasePart : kRcNoRight;
    // Notes and annotations each need three consents: the person's right, the class's right and
    // the option chosen. After a cancel these runs copy nothing, because kindOut checks the flag
    // before each entry.
    if (r == 0 && hasParts && rights.userNotes && rights.classNotes && rights.includeNotes)
        kindOut(kKindNoteLog);
    if (r == 0 && hasParts && rights.userAnnotations && rights.classAnnotations && rights.includeAnnotations)
        kindOut(kKindAnnotation);
    return r;
}

} // namespace kqz::mm
