// The mail manager's window-free receive rules.
#include "mmrecvcore.h"

#include "kqzaucfrec.h"

#include <span>

namespace kqz::mm {

namespace {

// The message numbers a failed message is reported with.
constexpr uint32_t kMsgNotReady = 6975, kMsgNoWorkFile = 6984, kMsgDiskFull = 4493, kMsgNotInterchange = 6987,
                   kMsgInterchangeVersion = 6988, kMsgInterchangeUnits = 6989, kMsgFailed = 4492;
// Results of the calls behind them.
constexpr uint32_t kRcNoUniqueName = 4479, kRcNoWorkFile = 6937, kRcNotInterchange = 9409, kRcBadInterchange = 9414,
                   kRcInterchangeVersion = 9430, kRcInterchangeUnits = 9429;

// The parts of a sender's work-file name: the stem's first five characters,
// the kind letter and the base-36 number.
struct Stem {
    // A view into the caller's name, so a Stem must not outlive the string it was parsed from.
    std::string_view head;
    char letter = 0;
    int number = -1;
};

constexpr size_t kStemLen = 8, kHeadLen = 5;

// Lower-case letters count as no digit and give -1, so a name with them in its number has no stem.
int Base36(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

std::optional<Stem> StemOf(std::string_view name)
{
    const size_t dot = name.rfind('.');
    // The last dot must stand at index 8. That also guarantees the eight characters indexed below
    // exist, so shorter names never reach them.
    if (dot != kStemLen)
        return std::nullopt;
    const int hi = Base36(name[6]), lo = Base36(name[7]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    // "ABCDEN0A.TXT" gives head "ABCDE", letter N and number 0 * 36 + 10 = 10.
    return Stem{name.substr(0, kHeadLen), name[5], hi * 36 + lo};
}

} // namespace

bool NameAsksInterchange(std::string_view name)
{
    const size_t dot = name.rfind('.');
    // substr cuts at the end of the name, so a short or empty extension just compares unequal.
    return dot != std::string_view::npos && name.substr(dot + 1, 3) == "CIF";
}

Continuation DetermineItemContinuation(std::string_view prev, std::string_view cur, bool prevInterchange,
                                       bool curInterchange)
{
    const Continuation fresh{true, kKindBase};
    // Interchange files stand alone: neither they nor the attachment after them join an item,
    // whatever their names say.
    if (prev.empty() || prevInterchange || curInterchange)
        return fresh;
    const auto p = StemOf(prev), t = StemOf(cur);
    if (!p || !t || p->head != t->head)
        return fresh;
    // Numbers run on in base 36, so 0Z (35) is followed by 10 (36). A gap or a repeat starts a new
    // item.
    const bool next = t->number == p->number + 1;
    // With one head, B01, B02, N01, N02, A01 form a single item: each letter's run counts up by
    // one, and a change to N or A must restart at 1. A B after an N or A begins a new item.
    switch (t->letter) {
    case 'B':
        if (p->letter == 'B' && next)
            return {false, kKindBase};
        break;
    case 'N':
        if ((p->letter == 'B' && t->number == 1) || (p->letter == 'N' && next))
            return {false, kKindNoteLog};
        break;
    case 'A':
        // An annotation file comes back as a base part: the library keeps no
        // annotations of a file's own.
        if (((p->letter == 'B' || p->letter == 'N') && t->number == 1) || (p->letter == 'A' && next))
            return {false, kKindBase};
        break;
    default: break;
    }
    return fresh;
}

uint32_t ImportMessage(const ReceiveCalls &calls, const ReceiveOptions &options, ReceivedMessage &message,
                       std::string *failedName)
{
    // Stays empty when the folder or the note fails, which tells those failures from an
    // attachment's.
    failedName->clear();
    // Every item made for the message, in order of making; a folder first.
    std::vector<std::string> created;
    std::string folder;
    uint32_t r = 0;

    // A new item goes into the message's folder, or else into the basket;
    // one that cannot be added goes again at once.
    const auto placeNew = [&](const std::string &id) -> uint32_t {
        // With neither option set this stays 0 and the item is only recorded for the roll-back.
        // With a folder, the basket gets the folder alone, not each item.
        uint32_t a = 0;
        if (options.folderPerMessage)
            a = calls.addFolderItem(folder, id);
        else if (options.toBasket)
            a = calls.addToBasket(id);
        if (a != 0) {
            // The item is not in created yet, so the roll-back at the end would miss it.
            calls.deleteItem(id);
            return a;
        }
        created.push_back(id);
        return 0;
    };

    if (options.folderPerMessage) {
        r = calls.createFolder(&folder);
        if (r == 0) {
            // Recorded before the basket is tried, so that a failure there still removes the
            // folder.
            created.push_back(folder);
            if (options.toBasket)
                r = calls.addToBasket(folder);
        }
    }

    // The item later plain attachments may continue, and its last part.
    std::string current;
    uint32_t part = 0;
    if (r == 0) {
        std::string note;
        r = calls.storeNew(message.notePath, kClassNoteText, &note);
        if (r == 0) {
            r = placeNew(note);
            // Without a folder per message, the note is the item that plain attachments continue:
            // the first of them becomes its part 2.
            current = note;
            part = 1;
        }
    }

    const Attachment *prev = nullptr;
    for (Attachment &a : message.attachments) {
        if (r != 0 || calls.stopped())
            break;
        // A content class given by the person outranks the name. The flag is written into the
        // message, so the next round sees it through prev.
        if (!a.interchange && a.contentClass == 0 && NameAsksInterchange(a.name))
            a.interchange = true;
        bool newItem = true;
        uint32_t kind = kKindBase;
        if (options.folderPerMessage) {
            // The first attachment has no predecessor and so always starts an item; with a folder,
            // the note's document never gains parts.
            const Continuation c = DetermineItemContinuation(prev ? prev->name : std::string_view(), a.name,
                                                             prev && prev->interchange, a.interchange);
            newItem = c.newItem || current.empty();
            kind = c.kind;
        } else {
            // Names do not group here: every plain attachment becomes a further base part of the
            // note's document.
            newItem = a.interchange;
        }
        prev = &a;
        // A note-log part takes its fixed class even over one the person chose.
        const uint32_t contentClass = kind == kKindNoteLog ? kClassNoteLog : a.contentClass;
        if (a.interchange) {
            std::vector<Made> made;
            r = calls.importInterchange(a.path, &made);
            if (r != 0) {
                // What the reader made before its failure goes too, the
                // contents of its folders before the folders.
                for (auto it = made.rbegin(); it != made.rend(); ++it)
                    calls.deleteItem(it->itemId);
            } else {
                // Only the file's top-level items are placed; those inside
                // its folders are undone with the message all the same.
                for (const Made &m : made) {
                    // Once placing one item has failed, the rest are deleted here, as they never
                    // get into created.
                    if (r != 0)
                        calls.deleteItem(m.itemId);
                    else if (!m.folderId.empty())
                        created.push_back(m.itemId);
                    else
                        r = placeNew(m.itemId);
                }
            }
        } else if (newItem) {
            std::string id;
            r = calls.storeNew(a.path, contentClass, &id);
            if (r == 0) {
                r = placeNew(id);
                if (r == 0) {
                    current = id;
                    part = 1;
                }
            }
        } else {
            ++part;
            r = calls.catalogPart(current, a.path, contentClass, part, kind);
        }
        if (r != 0)
            *failedName = a.name;
    }

    // Asked again because a stop may come during the last attachment. The result is then still 0,
    // so a caller must ask stopped itself to tell this from success.
    if (r != 0 || calls.stopped()) {
        // Backwards, so that the contents go before the folder, which was recorded first.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            calls.deleteItem(*it);
    }
    return r;
}

ReceivePrompt PromptForReceiveFailure(uint32_t result)
{
    // Takes call results as well as codes that are message numbers already: 4479 becomes 6984 with
    // three choices, 9414 becomes 6987 with OK only.
    switch (result) {
    case kMsgNotReady: return {kMsgNotReady, true};
    case kRcNoUniqueName:
    case kRcNoWorkFile: return {kMsgNoWorkFile, true};
    case kMsgDiskFull: return {kMsgDiskFull, true};
    case kRcNotInterchange:
    case kRcBadInterchange: return {kMsgNotInterchange, false};
    case kRcInterchangeVersion: return {kMsgInterchangeVersion, false};
    case kRcInterchangeUnits: return {kMsgInterchangeUnits, false};
    default: return {kMsgFailed, true};
    }
}

// Looks at selected alone; received marks do not matter for the start.
std::optional<Cursor> FirstSelected(const std::vector<MessageMark> &marks)
{
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i].selected)
            return Cursor{i, 0, true};
    return std::nullopt;
}

std::optional<Cursor> NextSelected(const std::vector<MessageMark> &marks, Cursor c)
{
    const auto open = [&](size_t i) { return marks[i].selected && !marks[i].received; };
    for (size_t i = c.index + 1; i < marks.size(); ++i)
        if (open(i))
            return Cursor{i, static_cast<uint16_t>(c.position + 1), c.firstPass};
    // Includes c's own index, so a lone skipped message comes round again until it is marked
    // received. With 0, 2 and 3 selected and 0 skipped, the course is 0, 2, 3, then 0 again at
    // position 0 with firstPass false.
    for (size_t i = 0; i < marks.size(); ++i)
        if (open(i))
            return Cursor{i, 0, false};
    return std::nullopt;
}

std::optional<ReceiveChoices> ReceiveChoicesFromRecord(const std::vector<uint8_t> &record)
{
    const auto d = aucf::DecodeReceiveMailData(std::span<const uint8_t>(record.data(), record.size()));
    // An unusable format discards the whole record rather than one field, so the caller falls back
    // on its defaults.
    if (!d || d->saved == 0 || d->formatType < 1 || d->formatType > 3)
        return std::nullopt;
    ReceiveChoices c;
    c.format = d->formatType;
    c.contentClass = static_cast<uint32_t>(d->contentClass);
    c.addToBasket = d->addToBasket != 0;
    c.basketId = d->workBasketId;
    c.folderPerMessage = d->saveAsFolder != 0;
    c.unreadOnly = d->unreadOnly != 0;
    return c;
}

std::vector<uint8_t> RecordFromReceiveChoices(const ReceiveChoices &c)
{
    aucf::ReceiveMailData d;
    // Without this mark ReceiveChoicesFromRecord would treat the record as absent.
    d.saved = 1;
    d.formatType = c.format;
    d.contentClass = static_cast<int32_t>(c.contentClass);
    d.addToBasket = c.addToBasket ? 1 : 0;
    // An id too long for the record is left out whole, not cut, since a shortened id would name
    // something else.
    if (c.basketId.size() < aucf::kUidTextLen)
        d.workBasketId = c.basketId;
    d.saveAsFolder = c.folderPerMessage ? 1 : 0;
    d.unreadOnly = c.unreadOnly ? 1 : 0;
    const auto bytes = aucf::Encode(d);
    return {bytes.begin(), bytes.end()};
}

} // namespace kqz::mm
