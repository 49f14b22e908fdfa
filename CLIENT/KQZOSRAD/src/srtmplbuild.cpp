// A saved search into the template and the form, and the template's pages
// into a saved search for the container to store or run.
#include "srformint.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"

#include <cstring>

#include <memory>

namespace kqz::srad {

namespace {

// Moves a search between its stored form and the windows that show or edit it. In one direction, a
// search held by an entry opens as a copy in the template or as a form whose phrases are tied to
// the form's value fields. In the other, the template's pages are parsed clause by clause into a
// new search, which is encoded and posted back to the notebook's dialog. Failures on that second
// path travel in the same posted message, as a code with an insert text, so the dialog has one
// place to handle both outcomes.
constexpr const char *kSource = "KQZOSRAD\\SRTMPLBUILD";
constexpr uint32_t kMsgCopyFailed = 6814;
constexpr USHORT kCaptionCopy = 5204;
constexpr ULONG kStrSaving = 5213;
constexpr ULONG kStrAllViews = 5118;
constexpr size_t kNameChars = 40;
constexpr size_t kDescriptionBytes = 300;

// The reply's second parameter is a block of the client's allocator that the
// receiver frees: the encoded record (without its end marker) on success,
// else the message's insert as a C string.
void Reply(NotebookData &nb, ULONG reply, uint16_t code, const std::string &text, const FormSearch *search)
{
    void *block = nullptr;
    if (code == 0 && search) {
        const std::vector<uint8_t> bytes = kqz::sr::EncodeSavedSearch(*search, kqz::sr::Marker::Absent);
        block = DA_ALLOC(static_cast<uint32_t>(bytes.size()));
        if (block)
            std::memcpy(block, bytes.data(), bytes.size());
    } else {
        // Without a text the insert is a single blank, so a failure still carries a readable
        // string of two bytes with its terminator.
        const std::string insert = text.empty() ? " " : text;
        block = DA_ALLOC(static_cast<uint32_t>(insert.size() + 1));
        if (block)
            std::memcpy(block, insert.c_str(), insert.size() + 1);
    }
    // This overrides even a successful build: the receiver then gets the no-memory code and a null
    // block.
    if (!block) {
        LogProblem(kSource, __LINE__, kqz::sr::kRcNoMemory, "Error Allocating the reply");
        code = kqz::sr::kRcNoMemory;
    }
    // The message is posted, not sent, so the block has to outlive this call; the search itself
    // was only encoded and may go when the caller returns.
    WinPostMsg(nb.dlg, reply, MPFROMSHORT(code), MPFROMP(block));
}

// Ties the entry's phrases to the value fields of its open form, so that the
// runner reads what the person typed.
void LinkPhrases(SrFormEntry &entry, HWND form)
{
    if (!entry.search)
        return;
    const auto fields = SrFormValueFields(form);
    // Clauses and phrases are matched to fields by position. With fields for two clauses, the
    // phrases of a third get field 0, as does a phrase beyond its clause's last field.
    for (size_t c = 0; c < entry.search->clauses.size(); ++c)
        for (size_t p = 0; p < entry.search->clauses[c].phrases.size(); ++p)
            entry.search->clauses[c].phrases[p].field =
                c < fields.size() && p < fields[c].size() ? static_cast<uint32_t>(fields[c][p]) : 0;
}

} // namespace

// Keeps the order of the tables. Attribute ids without a definition are skipped, but a view left
// with no attributes is still listed.
std::vector<SrClassRow> SrClassRowsFrom(const kqz::sr::SearchTables &tables)
{
    std::vector<SrClassRow> out;
    for (const kqz::sr::ClassEntry &c : tables.classes) {
        SrClassRow row{c.classId, c.name, {}};
        for (const kqz::sr::ViewEntry &v : c.views) {
            if (!v.searchable)
                continue;
            SrViewRow vr{v.viewId, v.name, {}};
            for (uint16_t a : v.attrIds)
                if (const kqz::sr::AttrDef *d = tables.Attr(a))
                    vr.attrs.push_back({a, d->name});
            row.views.push_back(std::move(vr));
        }
        // A class whose views are all unsearchable is left out altogether.
        if (!row.views.empty())
            out.push_back(std::move(row));
    }
    return out;
}

HWND CopyExistingSearch(SrFormEntry &entry)
{
    if (!entry.host || !entry.search) {
        LogProblem(kSource, __LINE__, kqz::sr::kRcNoData, entry.host ? "pSearchInfo is null" : "pCnrData is null");
        ShowMessage(HWND_DESKTOP, kCaptionCopy, kMsgCopyFailed, MB_OK | MB_ERROR,
                    std::to_string(kqz::sr::kRcNoData).c_str());
        return 0;
    }
    return OpenTemplateFrom(entry, *entry.search);
}

ULONG DisplayExistingSearchForm(SrFormEntry &entry)
{
    if (!entry.search) {
        LogProblem(kSource, __LINE__, kqz::sr::kRcNoData, "pSearchInfo is null");
        return kqz::sr::kRcNoData;
    }
    const ULONG rc = OpenFormFor(entry, *entry.search);
    // The phrases can be tied only once the form has opened, since the fields are looked up in its
    // window.
    if (rc == 0)
        LinkPhrases(entry, entry.openForm);
    return rc;
}

// Every way out posts exactly one reply, so the dialog is not left waiting. Clauses are checked in
// page order and the first bad one ends the build; the tabs of the clauses before it have been
// relabelled by then.
void BuildAndReply(NotebookData &nb, ULONG reply)
{
    SrFormHost &host = *nb.host;
    if (!host.tables || !host.checks || !nb.desc || !nb.options) {
        Reply(nb, reply, kqz::sr::kRcNoData, {}, nullptr);
        return;
    }
    if (reply == SR_ADD_SEARCH) {
        // The title has to be read before the next line overwrites it.
        nb.savedTitle = WindowText(nb.dlg);
        WinSetWindowText(nb.dlg, LoadText(host.hab, host.resources, kStrSaving, "SAVING ...").c_str());
    }
    auto out = std::make_unique<FormSearch>();
    out->name = WindowText(WinWindowFromID(nb.desc, kDidName)).substr(0, kNameChars);
    out->description = WindowText(WinWindowFromID(nb.desc, kDidDescription)).substr(0, kDescriptionBytes);
    out->visibility = SHORT1FROMMR(WinSendDlgItemMsg(nb.desc, kDidPrivate, BM_QUERYCHECK, 0, 0)) ? kqz::sr::kPrivate
                                                                                                 : kqz::sr::kPublic;
    out->userId = host.userId;
    out->options = QuerySearchOptions(nb.options);
    const auto texts = TemplateClauseTexts(nb);
    if (texts.empty()) {
        Reply(nb, reply, kqz::sr::kRcNoPages, {}, nullptr);
        return;
    }
    const OperatorNames words = LoadOperatorNames(host.hab, host.resources);
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto &[viewId, text] = texts[i];
        const kqz::sr::ViewEntry *view = host.tables->View(viewId);
        // A blank page is reported as blank even when its view is unknown too. The insert counts
        // from one: a blank second page has i = 1 and replies with "2".
        if (text.empty() || !view) {
            TurnToClausePage(nb, i);
            LogProblem(kSource, __LINE__, text.empty() ? kqz::sr::kRcNoIfWord : kqz::sr::kRcViewUnknown,
                       text.empty() ? "Clause page is blank" : "view not in the search tables");
            Reply(nb, reply, text.empty() ? kqz::sr::kRcNoIfWord : kqz::sr::kRcViewUnknown, std::to_string(i + 1),
                  nullptr);
            return;
        }
        kqz::sr::ParseResult parsed =
            kqz::sr::BuildSearchPhrases(text + "  ", words, *view, *host.tables, *host.checks);
        if (parsed.code) {
            TurnToClausePage(nb, i);
            Reply(nb, reply, parsed.code, parsed.text, nullptr);
            return;
        }
        SetClauseTabText(
            nb, i, viewId == kAllViews ? LoadText(host.hab, host.resources, kStrAllViews, "ALL VIEWS") : view->name);
        out->clauses.push_back({viewId, std::move(parsed.phrases)});
    }
    Reply(nb, reply, 0, {}, out.get());
}

} // namespace kqz::srad
