/*
 * Resource text: parsing and writing (see resource.h). Shared by the layer
 * and the build's resource compiler, so that what the build accepted is what
 * the layer reads.
 *
 *   STRING id "text"
 *   BITMAP id "file.xpm"            (source)   BITMAP id LENGTH\n<bytes>  (blob)
 *   DIALOG id x y cx cy STYLE... "title"
 *     CONTROL id CLASS x y cx cy STYLE... "text"
 *       (a value set's text is its rows and columns, "13 1"; a slider's its
 *       increments, "101"; a spin button's its limits, "1 60")
 *     CTLDATA word...               (the creation data of the control before it,
 *                                    16-bit words; its size word comes first)
 *   END
 *   MENU id
 *     SUBMENU id "text"
 *       ITEM id STYLE... "text"     (MIS_SEPARATOR, MIA_DISABLED, MIA_CHECKED)
 *     END
 *   END
 *   ACCELTABLE id
 *     ACCEL KEY cmd FLAGS...        (KEY "c", a number or VK_ name; AF_ flags)
 *   END
 *   HELPTABLE id
 *     HELPITEM window-id subtable-id extended-help-panel
 *   END
 *   HELPSUBTABLE id
 *     HELPSUBITEM control-id panel
 *   END
 *   POINTER id "file.xpm"           (source)   POINTER id LENGTH\n<bytes> (blob)
 *
 * Positions are dialog units from the lower-left corner. Styles are names
 * joined by blanks; "#" starts a comment line.
 */
#include "resource.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "kqz/win.h"

namespace kqz::win::res {
namespace {

// Turns resource text into a Table and a Table back into text. Parse walks the text one line at a
// time through a Lexer: the first word picks the statement, and the open dialog, menu or table
// decides where its fields are stored. Style names become bits of one number on the way in, and
// Serialize writes them out as plain numbers, so its output needs neither the name lists nor the
// image files. The first error ends the parse with a message and no table.
struct StyleName {
    const char *name;
    uint32_t value;
};

// One list serves dialogs, controls and menus. The MIA_ values are moved up 16 bits because a menu
// entry's styles and attributes are gathered in a single 32-bit number, which Parse splits again:
// the low half is the style, the high half the attribute.
const StyleName kStyles[] = {
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"FCF_TITLEBAR", FCF_TITLEBAR},
    {"FCF_SYSMENU", FCF_SYSMENU},
    {"FCF_DLGBORDER", FCF_DLGBORDER},
    {"FCF_SIZEBORDER", FCF_SIZEBORDER},
    {"FCF_MINBUTTON", FCF_MINBUTTON},
    {"FCF_MAXBUTTON", FCF_MAXBUTTON},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    {"BS_RADIOBUTTON", BS_RADIOBUTTON},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
    {"BS_DEFAULT", BS_DEFAULT},
    {"SS_TEXT", SS_TEXT},
    {"SS_GROUPBOX", SS_GROUPBOX},
    {"DT_CENTER", DT_CENTER},
    {"DT_WORDBREAK", DT_WORDBREAK},
    {"SS_ICON", SS_ICON},
    {"ES_READONLY", ES_READONLY},
    {"ES_UNREADABLE", ES_UNREADABLE},
    {"MIS_SEPARATOR", MIS_SEPARATOR},
    {"MIA_DISABLED", uint32_t(MIA_DISABLED) << 16},
    {"MIA_CHECKED", uint32_t(MIA_CHECKED) << 16},
    {"LS_MULTIPLESEL", LS_MULTIPLESEL},
    {"LS_OWNERDRAW", LS_OWNERDRAW},
    {"FCF_ACCELTABLE", FCF_ACCELTABLE},
    // containers, notebooks, value sets, multi-line edits, combo boxes, spin buttons, sliders
    {"CCS_SINGLESEL", CCS_SINGLESEL},
    {"CCS_EXTENDSEL", CCS_EXTENDSEL},
    {"CCS_MULTIPLESEL", CCS_MULTIPLESEL},
    {"CCS_AUTOPOSITION", CCS_AUTOPOSITION},
    {"CCS_READONLY", CCS_READONLY},
    {"CCS_MINIRECORDCORE", CCS_MINIRECORDCORE},
    {"VS_TEXT", VS_TEXT},
    {"VS_BORDER", VS_BORDER},
    {"VS_ITEMBORDER", VS_ITEMBORDER},
    {"MLS_WORDWRAP", MLS_WORDWRAP},
    {"MLS_BORDER", MLS_BORDER},
    {"MLS_VSCROLL", MLS_VSCROLL},
    {"MLS_HSCROLL", MLS_HSCROLL},
    {"MLS_READONLY", MLS_READONLY},
    {"MLS_IGNORETAB", MLS_IGNORETAB},
    {"CBS_SIMPLE", CBS_SIMPLE},
    {"CBS_DROPDOWN", CBS_DROPDOWN},
    {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
    {"SPBS_MASTER", SPBS_MASTER},
    {"SPBS_NUMERICONLY", SPBS_NUMERICONLY},
    {"SPBS_READONLY", SPBS_READONLY},
    {"SLS_HORIZONTAL", SLS_HORIZONTAL},
    {"SLS_READONLY", SLS_READONLY},
    {"SLS_RIBBONSTRIP", SLS_RIBBONSTRIP},
};

// A cursor over the text that moves only forward. Words are read within a line and NextLine alone
// crosses to the next, so a statement cannot run on by accident. An unterminated quote or a short
// blob sets bad_, which is never cleared.
class Lexer {
public:
    // Only a view is held, so the text must outlive the lexer and any view that Take returns.
    explicit Lexer(std::string_view t) : t_(t) {}
    // Next token on the current line; false at the end of the line.
    bool Next(std::string *tok, bool *quoted)
    {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r'))
            ++pos_;
        // The newline is left unread here. Repeated calls keep answering false until NextLine
        // steps over it.
        if (pos_ >= t_.size() || t_[pos_] == '\n')
            return false;
        tok->clear();
        *quoted = t_[pos_] == '"';
        if (*quoted) {
            ++pos_;
            while (pos_ < t_.size() && t_[pos_] != '"' && t_[pos_] != '\n') {
                if (t_[pos_] == '\\' && pos_ + 1 < t_.size() && t_[pos_ + 1] != '\n')
                    ++pos_;
                *tok += t_[pos_++];
            }
            // False here looks the same to the caller as the end of the line, so bad() has to be
            // asked once Next has stopped.
            if (pos_ >= t_.size() || t_[pos_] != '"') {
                bad_ = true;
                return false;
            }
            ++pos_;
            return true;
        }
        // A quote also ends a bare word, so ACCEL"c" reads as two tokens: the word ACCEL and the
        // quoted c.
        while (pos_ < t_.size() && !strchr(" \t\r\n\"", t_[pos_]))
            *tok += t_[pos_++];
        return true;
    }
    // Moves to the next line; false at the end of the text.
    bool NextLine()
    {
        while (pos_ < t_.size() && t_[pos_] != '\n')
            ++pos_;
        if (pos_ >= t_.size())
            return false;
        ++pos_;
        ++line_;
        // A newline that ends the text opens no further line: the answer is false and the parse
        // loop stops.
        return pos_ < t_.size();
    }
    // Raw bytes are taken by count, since image data may hold quotes and newlines that would
    // mislead the word reader. Too few bytes left gives an empty view and sets bad_; a count of 0
    // is valid and also gives an empty view, so only bad() tells the two apart.
    std::string_view Take(size_t n)
    {
        if (pos_ + n > t_.size()) {
            bad_ = true;
            return {};
        }
        auto v = t_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    void SkipNewline()
    {
        if (pos_ < t_.size() && t_[pos_] == '\n')
            ++pos_;
        ++line_;
    }
    bool AtStart() const { return pos_ == 0; }
    int line() const { return line_; }
    bool bad() const { return bad_; }

private:
    std::string_view t_;
    size_t pos_ = 0;
    int line_ = 1;
    bool bad_ = false;
};

// Reads a whole token as a number, with C prefixes: "16" and "0x10" are both 16, and "010" is 8.
// Trailing characters such as in "12a" refuse it, and *v is then left unset.
bool Number(const std::string &s, int32_t *v)
{
    // strtol would stop at once at the terminator of an empty string, and the check on *end would
    // then pass it as 0.
    if (s.empty())
        return false;
    char *end;
    long n = strtol(s.c_str(), &end, 0);
    // The upper limit lets a full 32-bit style through. 4294967295 is stored as -1, and callers
    // that cast to uint32_t get the same bits back; callers that want a small number must refuse
    // negatives themselves.
    if (*end || n < -32768 || n > 0xffffffffL)
        return false;
    *v = static_cast<int32_t>(n);
    return true;
}

// Adds the bits of one style to *v instead of replacing it, so the caller starts from 0 and calls
// once for each word. On an unknown word *v is unchanged.
bool Style(const std::string &s, uint32_t *v)
{
    for (auto &n : kStyles)
        if (s == n.name) {
            *v |= n.value;
            return true;
        }
    // Serialize writes the combined style as one decimal number, and this branch is what lets
    // Parse read it back.
    int32_t num;
    if (Number(s, &num)) {
        *v |= static_cast<uint32_t>(num);
        return true;
    }
    return false;
}

// Accelerator flags and the virtual keys an accelerator names.
const StyleName kAccelNames[] = {
    {"AF_CHAR", AF_CHAR},         {"AF_VIRTUALKEY", AF_VIRTUALKEY},
    {"AF_SCANCODE", AF_SCANCODE}, {"AF_SHIFT", AF_SHIFT},
    {"AF_CONTROL", AF_CONTROL},   {"AF_ALT", AF_ALT},
    {"AF_LONEKEY", AF_LONEKEY},   {"AF_SYSCOMMAND", AF_SYSCOMMAND},
    {"AF_HELP", AF_HELP},         {"VK_BACKSPACE", VK_BACKSPACE},
    {"VK_TAB", VK_TAB},           {"VK_NEWLINE", VK_NEWLINE},
    {"VK_ESC", VK_ESC},           {"VK_SPACE", VK_SPACE},
    {"VK_PAGEUP", VK_PAGEUP},     {"VK_PAGEDOWN", VK_PAGEDOWN},
    {"VK_END", VK_END},           {"VK_HOME", VK_HOME},
    {"VK_LEFT", VK_LEFT},         {"VK_UP", VK_UP},
    {"VK_RIGHT", VK_RIGHT},       {"VK_DOWN", VK_DOWN},
    {"VK_INSERT", VK_INSERT},     {"VK_DELETE", VK_DELETE},
    {"VK_ENTER", VK_ENTER},       {"VK_F1", VK_F1},
    {"VK_F2", VK_F1 + 1},         {"VK_F3", VK_F1 + 2},
    {"VK_F4", VK_F1 + 3},         {"VK_F5", VK_F1 + 4},
    {"VK_F6", VK_F1 + 5},         {"VK_F7", VK_F1 + 6},
    {"VK_F8", VK_F1 + 7},         {"VK_F9", VK_F1 + 8},
    {"VK_F10", VK_F1 + 9},        {"VK_F11", VK_F1 + 10},
    {"VK_F12", VK_F1 + 11},
};

// Serves both the key and the flags of an accelerator, each gathered in its own number by OR.
// Plain numbers are held to 16 bits because both end up in uint16_t fields.
bool AccelName(const std::string &s, uint32_t *v)
{
    for (auto &n : kAccelNames)
        if (s == n.name) {
            *v |= n.value;
            return true;
        }
    int32_t num;
    if (Number(s, &num) && num >= 0 && num <= 0xffff) {
        *v |= static_cast<uint32_t>(num);
        return true;
    }
    return false;
}

bool Short(const std::string &s, uint16_t *v)
{
    int32_t n;
    // The test for negatives also catches large values that Number has wrapped: 4294967295 arrives
    // as -1 and is refused, as is 65536 by the upper limit.
    if (!Number(s, &n) || n < 0 || n > 0xffff)
        return false;
    *v = static_cast<uint16_t>(n);
    return true;
}

// The inverse of the lexer's quoted form: a"b\c is written as "a\"b\\c". Newlines are not escaped,
// and texts that come from Parse hold none, since the lexer ends a quoted text at the line's end.
std::string Quote(const std::string &s)
{
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            o += '\\';
        o += c;
    }
    return o + "\"";
}

} // namespace

// A null loadFile means the text is a compiled table, where images must stand in the text itself.
// error must point to a string, which is written only on failure; whatever was gathered before the
// failure is dropped with the local table.
std::optional<Table> Parse(std::string_view text, std::string *error,
                           std::string (*loadFile)(const std::string &, bool *))
{
    Table t;
    Lexer lx(text);
    // These pointers lead into t itself, so each later line adds straight to the entry it belongs
    // to. Null, or an empty stack, means nothing of that kind is open.
    Dialog *open = nullptr;
    std::vector<std::vector<MenuEntry> *> menuStack; // the open menu, then its open submenus
    std::vector<AccelEntry> *openAccel = nullptr;    // the open accelerator or help table
    std::vector<HelpItem> *openHelp = nullptr;
    std::map<uint16_t, uint16_t> *openSub = nullptr;
    auto fail = [&](const std::string &why) {
        *error = "line " + std::to_string(lx.line()) + ": " + why;
        return std::nullopt;
    };
    bool first = true;
    for (;;) {
        // Each pass starts by moving to a new line, except the first, which is there already.
        // Every continue below therefore also discards what is left of its line.
        if (!first && !lx.NextLine())
            break;
        first = false;
        std::string tok;
        bool q;
        std::vector<std::pair<std::string, bool>> toks;
        std::string kw;
        if (!lx.Next(&kw, &q)) {
            if (lx.bad())
                return fail("unterminated text");
            continue;
        }
        // Only a line whose first word begins with # is a comment. Further along a line, # is an
        // ordinary word and will usually fail the statement's checks.
        if (kw[0] == '#')
            continue;
        // Images are handled before the general token loop because the length form is followed by
        // raw bytes, which must be taken by count and not read as words.
        if (kw == "BITMAP" || kw == "POINTER") {
            auto &images = kw == "BITMAP" ? t.bitmaps : t.pointers;
            std::string id, what;
            int32_t n, len;
            if (!lx.Next(&id, &q) || !Number(id, &n) || !lx.Next(&what, &q))
                return fail("BITMAP id \"file\" expected");
            // Quoting alone tells the two forms apart: "7.xpm" names a file to load, while a bare
            // 7 is a length with the bytes on the following lines.
            if (q) {
                if (!loadFile)
                    return fail("bitmap file in a compiled table");
                bool ok = false;
                std::string bytes = loadFile(what, &ok);
                if (!ok)
                    return fail("cannot read bitmap file " + what);
                images[static_cast<uint32_t>(n)] = std::move(bytes);
                continue;
            }
            if (!Number(what, &len) || len < 0)
                return fail("bad bitmap length");
            // The result is not needed: if the text ends here, Take decides, accepting a length of
            // 0 and failing on any other.
            lx.NextLine();
            auto v = lx.Take(static_cast<size_t>(len));
            if (lx.bad())
                return fail("bitmap shorter than its length");
            // The bytes are copied, so the table does not depend on the text staying alive. The
            // newline written after them is consumed by the next NextLine.
            images[static_cast<uint32_t>(n)] = std::string(v);
            continue;
        }
        while (lx.Next(&tok, &q))
            toks.emplace_back(tok, q);
        if (lx.bad())
            return fail("unterminated text");
        if (kw == "STRING") {
            int32_t id;
            if (toks.size() != 2 || !Number(toks[0].first, &id) || !toks[1].second)
                return fail("STRING id \"text\" expected");
            t.strings[static_cast<uint32_t>(id)] = toks[1].first;
        } else if (kw == "DIALOG" || kw == "CONTROL") {
            bool dlg = kw == "DIALOG";
            // Counts the fields before the styles: id and four numbers for a dialog, with the
            // class besides for a control. The quoted text makes one more, so a DIALOG has at
            // least 6 tokens and a CONTROL 7; styles may be absent.
            size_t fixed = dlg ? 5 : 6;
            if (toks.size() < fixed + 1 || !toks.back().second)
                return fail(kw + ": fields and a quoted text expected");
            int32_t id, v[4];
            if (!Number(toks[0].first, &id))
                return fail("bad id");
            size_t at = dlg ? 1 : 2;
            for (int i = 0; i < 4; ++i)
                if (!Number(toks[at + i].first, &v[i]))
                    return fail("bad position or size");
            uint32_t style = 0;
            // Everything between the four numbers and the last token is a style. CONTROL 5 X 10 20
            // 30 12 WS_VISIBLE "OK" has 8 tokens: the numbers are at 2 to 5, the style at 6, and
            // the text at 7 is left out by i + 1.
            for (size_t i = at + 4; i + 1 < toks.size(); ++i)
                if (!Style(toks[i].first, &style))
                    return fail("unknown style " + toks[i].first);
            if (dlg) {
                if (open)
                    return fail("DIALOG inside DIALOG");
                Dialog d{static_cast<uint32_t>(id), toks.back().first, v[0], v[1], v[2], v[3], style, {}};
                // A second dialog with the same id replaces the first, controls included.
                open = &(t.dialogs[d.id] = d);
            } else {
                if (!open)
                    return fail("CONTROL outside DIALOG");
                open->controls.push_back(Control{
                    static_cast<uint32_t>(id), toks[1].first, toks.back().first, v[0], v[1], v[2], v[3], style, {}});
            }
        } else if (kw == "CTLDATA") {
            // The words go to the latest control, and a control takes them once: a second CTLDATA
            // finds ctlData filled and is refused.
            if (!open || open->controls.empty() || !open->controls.back().ctlData.empty())
                return fail("CTLDATA without a CONTROL before it");
            if (toks.empty() || toks.size() > 32)
                return fail("CTLDATA takes 1 to 32 words");
            for (auto &[word, quoted] : toks) {
                uint16_t v;
                if (quoted || !Short(word, &v))
                    return fail("bad CTLDATA word " + word);
                open->controls.back().ctlData.push_back(v);
            }
        } else if (kw == "MENU") {
            int32_t id;
            if (open || !menuStack.empty())
                return fail("MENU inside another");
            if (toks.size() != 1 || !Number(toks[0].first, &id))
                return fail("MENU id expected");
            Menu &m = t.menus[static_cast<uint32_t>(id)] = Menu{static_cast<uint32_t>(id), {}};
            menuStack.push_back(&m.items);
        } else if (kw == "SUBMENU" || kw == "ITEM") {
            int32_t id;
            if (menuStack.empty())
                return fail(kw + " outside MENU");
            if (toks.size() < 2 || !Number(toks[0].first, &id) || !toks.back().second)
                return fail(kw + " id and a quoted text expected");
            uint32_t style = 0;
            for (size_t i = 1; i + 1 < toks.size(); ++i)
                if (!Style(toks[i].first, &style))
                    return fail("unknown style " + toks[i].first);
            if (kw == "SUBMENU")
                style |= MIS_SUBMENU;
            // The cast keeps the low 16 bits of the id, so an entry written with id -1 is stored
            // as 65535.
            menuStack.back()->push_back(MenuEntry{static_cast<uint16_t>(id),
                                                  toks.back().first,
                                                  static_cast<uint16_t>(style & 0xffff),
                                                  static_cast<uint16_t>(style >> 16),
                                                  {}});
            // The new level points into an element of its parent's vector, which may move when
            // that vector grows. This holds because entries go only to the innermost level, and
            // END drops the pointer before the parent can grow again.
            if (kw == "SUBMENU")
                menuStack.push_back(&menuStack.back()->back().submenu);
        } else if (kw == "ACCELTABLE" || kw == "HELPTABLE" || kw == "HELPSUBTABLE") {
            int32_t id;
            if (open || !menuStack.empty() || openAccel || openHelp || openSub)
                return fail(kw + " inside another");
            if (toks.size() != 1 || !Number(toks[0].first, &id))
                return fail(kw + " id expected");
            auto key = static_cast<uint32_t>(id);
            // Assigning an empty table first means that a repeated id starts afresh instead of
            // adding to the earlier entries.
            if (kw == "ACCELTABLE")
                openAccel = &(t.accels[key] = {});
            else if (kw == "HELPTABLE")
                openHelp = &(t.helpTables[key] = {});
            else
                openSub = &(t.helpSubTables[key] = {});
        } else if (kw == "ACCEL") {
            uint32_t key = 0, fs = 0;
            uint16_t cmd;
            if (!openAccel)
                return fail("ACCEL outside ACCELTABLE");
            if (toks.size() < 2 || !Short(toks[1].first, &cmd))
                return fail("ACCEL key command expected");
            // A quoted key is a character and sets AF_CHAR by itself: "c" gives key 99. Going
            // through unsigned char keeps bytes above 127 positive, so 0xE4 becomes 228 and not
            // 0xFFE4.
            if (toks[0].second) {
                if (toks[0].first.size() != 1)
                    return fail("an accelerator's character is one byte");
                key = static_cast<unsigned char>(toks[0].first[0]);
                fs |= AF_CHAR;
            } else if (!AccelName(toks[0].first, &key)) {
                return fail("unknown key " + toks[0].first);
            }
            for (size_t i = 2; i < toks.size(); ++i)
                if (toks[i].second || !AccelName(toks[i].first, &fs))
                    return fail("unknown accelerator flag " + toks[i].first);
            openAccel->push_back(AccelEntry{static_cast<uint16_t>(fs), static_cast<uint16_t>(key), cmd});
        } else if (kw == "HELPITEM") {
            HelpItem h;
            if (!openHelp)
                return fail("HELPITEM outside HELPTABLE");
            // Short fills the fields of h directly, but h joins the table only when all three are
            // good.
            if (toks.size() != 3 || !Short(toks[0].first, &h.window) || !Short(toks[1].first, &h.subtable) ||
                !Short(toks[2].first, &h.extPanel))
                return fail("HELPITEM window subtable panel expected");
            openHelp->push_back(h);
        } else if (kw == "HELPSUBITEM") {
            uint16_t ctl, panel;
            if (!openSub)
                return fail("HELPSUBITEM outside HELPSUBTABLE");
            if (toks.size() != 2 || !Short(toks[0].first, &ctl) || !Short(toks[1].first, &panel))
                return fail("HELPSUBITEM control panel expected");
            (*openSub)[ctl] = panel;
        } else if (kw == "END") {
            // END names nothing, so what is open decides what it closes: a table first, then the
            // innermost menu level, and last the dialog. A submenu and its menu need one END each.
            if (openAccel || openHelp || openSub) {
                openAccel = nullptr;
                openHelp = nullptr;
                openSub = nullptr;
                continue;
            }
            if (!menuStack.empty()) {
                menuStack.pop_back();
                continue;
            }
            if (!open)
                return fail("END without DIALOG");
            open = nullptr;
        } else {
            return fail("unknown statement " + kw);
        }
    }
    // Text that stops inside a block is refused, so a table cut short at a line's end is not taken
    // for a whole one.
    if (open)
        return fail("DIALOG without END");
    if (!menuStack.empty())
        return fail("MENU without END");
    if (openAccel || openHelp || openSub)
        return fail("table without END");
    return t;
}

// Writes text that Parse accepts with a null loadFile: images go out in the length form. The order
// of the kinds is free, as Parse checks no reference from one to another.
std::string Serialize(const Table &t)
{
    std::string o;
    for (auto &[id, s] : t.strings)
        o += "STRING " + std::to_string(id) + " " + Quote(s) + "\n";
    auto styleText = [](uint32_t s) { return std::to_string(s); };
    for (auto &[id, d] : t.dialogs) {
        o += "DIALOG " + std::to_string(id) + " " + std::to_string(d.x) + " " + std::to_string(d.y) + " " +
             std::to_string(d.cx) + " " + std::to_string(d.cy) + " " + styleText(d.style) + " " + Quote(d.title) + "\n";
        for (auto &c : d.controls) {
            o += "CONTROL " + std::to_string(c.id) + " " + c.cls + " " + std::to_string(c.x) + " " +
                 std::to_string(c.y) + " " + std::to_string(c.cx) + " " + std::to_string(c.cy) + " " +
                 styleText(c.style) + " " + Quote(c.text) + "\n";
            // Has to come right after its CONTROL line, because Parse gives the words to the last
            // control read. Controls without data get no line, since an empty CTLDATA is refused.
            if (!c.ctlData.empty()) {
                o += "CTLDATA";
                for (uint16_t w : c.ctlData)
                    o += " " + std::to_string(w);
                o += "\n";
            }
        }
        o += "END\n";
    }
    // A std::function, not a plain lambda, so that the body can call itself for submenus of any
    // depth.
    std::function<void(const std::vector<MenuEntry> &)> items = [&](const std::vector<MenuEntry> &list) {
        for (auto &e : list) {
            bool sub = e.style & MIS_SUBMENU;
            // MIS_SUBMENU is taken out because the word SUBMENU puts it back. Style and attribute
            // are joined as Parse splits them: style 2 with attribute 1 is written as 65538, that
            // is 1 * 65536 + 2.
            o += std::string(sub ? "SUBMENU " : "ITEM ") + std::to_string(e.id) + " " +
                 std::to_string((e.style & ~MIS_SUBMENU) | (uint32_t(e.attr) << 16)) + " " + Quote(e.text) + "\n";
            if (sub) {
                items(e.submenu);
                o += "END\n";
            }
        }
    };
    for (auto &[id, m] : t.menus) {
        o += "MENU " + std::to_string(id) + "\n";
        items(m.items);
        o += "END\n";
    }
    for (auto &[id, a] : t.accels) {
        o += "ACCELTABLE " + std::to_string(id) + "\n";
        // Keys are written as numbers even when they were quoted characters; AF_CHAR travels in
        // the flags. ACCEL "c" 5 thus comes out as 99, then 5, then the flag value, and reads back
        // as the same entry.
        for (auto &e : a)
            o += "ACCEL " + std::to_string(e.key) + " " + std::to_string(e.cmd) + " " + std::to_string(e.fs) + "\n";
        o += "END\n";
    }
    for (auto &[id, h] : t.helpTables) {
        o += "HELPTABLE " + std::to_string(id) + "\n";
        for (auto &e : h)
            o += "HELPITEM " + std::to_string(e.window) + " " + std::to_string(e.subtable) + " " +
                 std::to_string(e.extPanel) + "\n";
        o += "END\n";
    }
    for (auto &[id, h] : t.helpSubTables) {
        o += "HELPSUBTABLE " + std::to_string(id) + "\n";
        for (auto &[ctl, panel] : h)
            o += "HELPSUBITEM " + std::to_string(ctl) + " " + std::to_string(panel) + "\n";
        o += "END\n";
    }
    // The size counts only the bytes of b. The newline after them is needed: Parse moves to the
    // next line once it has taken the bytes, and without it would skip the statement that follows.
    for (auto &[id, b] : t.pointers)
        o += "POINTER " + std::to_string(id) + " " + std::to_string(b.size()) + "\n" + b + "\n";
    for (auto &[id, b] : t.bitmaps)
        o += "BITMAP " + std::to_string(id) + " " + std::to_string(b.size()) + "\n" + b + "\n";
    return o;
}

} // namespace kqz::win::res
