/*
 * Resource text: parsing and writing (see resource.h). Shared by the layer
 * and the build's resource compiler, so that what the build accepted is what
 * the layer reads.
 *
 *   STRING id "text"
 *   BITMAP id "file.xpm"            (source)   BITMAP id LENGTH\n<bytes>  (blob)
 *   DIALOG id x y cx cy STYLE... "title"
 *     CONTROL id CLASS x y cx cy STYLE... "text"
 *   END
 *   MENU id
 *     SUBMENU id "text"
 *       ITEM id STYLE... "text"     (MIS_SEPARATOR, MIA_DISABLED, MIA_CHECKED)
 *     END
 *   END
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

struct StyleName {
    const char *name;
    uint32_t value;
};

const StyleName kStyles[] = {
    {"WS_VISIBLE", WS_VISIBLE},       {"WS_DISABLED", WS_DISABLED},
    {"WS_GROUP", WS_GROUP},           {"WS_TABSTOP", WS_TABSTOP},
    {"FCF_TITLEBAR", FCF_TITLEBAR},   {"FCF_SYSMENU", FCF_SYSMENU},
    {"FCF_DLGBORDER", FCF_DLGBORDER}, {"FCF_SIZEBORDER", FCF_SIZEBORDER},
    {"FCF_MINBUTTON", FCF_MINBUTTON}, {"FCF_MAXBUTTON", FCF_MAXBUTTON},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_RADIOBUTTON", BS_RADIOBUTTON},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"BS_DEFAULT", BS_DEFAULT},
    {"SS_TEXT", SS_TEXT},             {"SS_GROUPBOX", SS_GROUPBOX},
    {"DT_CENTER", DT_CENTER},         {"DT_WORDBREAK", DT_WORDBREAK},
    {"SS_ICON", SS_ICON},
    {"MIS_SEPARATOR", MIS_SEPARATOR}, {"MIA_DISABLED", uint32_t(MIA_DISABLED) << 16},
    {"MIA_CHECKED", uint32_t(MIA_CHECKED) << 16},         {"LS_MULTIPLESEL", LS_MULTIPLESEL},
};

class Lexer {
public:
    explicit Lexer(std::string_view t) : t_(t) {}
    // Next token on the current line; false at the end of the line.
    bool Next(std::string *tok, bool *quoted)
    {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r'))
            ++pos_;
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
            if (pos_ >= t_.size() || t_[pos_] != '"') {
                bad_ = true;
                return false;
            }
            ++pos_;
            return true;
        }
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
        return pos_ < t_.size();
    }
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

bool Number(const std::string &s, int32_t *v)
{
    if (s.empty())
        return false;
    char *end;
    long n = strtol(s.c_str(), &end, 0);
    if (*end || n < -32768 || n > 0xffffffffL)
        return false;
    *v = static_cast<int32_t>(n);
    return true;
}

bool Style(const std::string &s, uint32_t *v)
{
    for (auto &n : kStyles)
        if (s == n.name) {
            *v |= n.value;
            return true;
        }
    int32_t num;
    if (Number(s, &num)) {
        *v |= static_cast<uint32_t>(num);
        return true;
    }
    return false;
}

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

}  // namespace

std::optional<Table> Parse(std::string_view text, std::string *error,
                           std::string (*loadFile)(const std::string &, bool *))
{
    Table t;
    Lexer lx(text);
    Dialog *open = nullptr;
    std::vector<std::vector<MenuEntry> *> menuStack;  // the open menu, then its open submenus
    auto fail = [&](const std::string &why) {
        *error = "line " + std::to_string(lx.line()) + ": " + why;
        return std::nullopt;
    };
    bool first = true;
    for (;;) {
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
        if (kw[0] == '#')
            continue;
        if (kw == "BITMAP") {
            std::string id, what;
            int32_t n, len;
            if (!lx.Next(&id, &q) || !Number(id, &n) || !lx.Next(&what, &q))
                return fail("BITMAP id \"file\" expected");
            if (q) {
                if (!loadFile)
                    return fail("bitmap file in a compiled table");
                bool ok = false;
                std::string bytes = loadFile(what, &ok);
                if (!ok)
                    return fail("cannot read bitmap file " + what);
                t.bitmaps[static_cast<uint32_t>(n)] = std::move(bytes);
                continue;
            }
            if (!Number(what, &len) || len < 0)
                return fail("bad bitmap length");
            lx.NextLine();
            auto v = lx.Take(static_cast<size_t>(len));
            if (lx.bad())
                return fail("bitmap shorter than its length");
            t.bitmaps[static_cast<uint32_t>(n)] = std::string(v);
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
            for (size_t i = at + 4; i + 1 < toks.size(); ++i)
                if (!Style(toks[i].first, &style))
                    return fail("unknown style " + toks[i].first);
            if (dlg) {
                if (open)
                    return fail("DIALOG inside DIALOG");
                Dialog d{static_cast<uint32_t>(id), toks.back().first, v[0], v[1], v[2], v[3], style, {}};
                open = &(t.dialogs[d.id] = d);
            } else {
                if (!open)
                    return fail("CONTROL outside DIALOG");
                open->controls.push_back(
                    Control{static_cast<uint32_t>(id), toks[1].first, toks.back().first, v[0], v[1], v[2], v[3], style});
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
            menuStack.back()->push_back(MenuEntry{static_cast<uint16_t>(id), toks.back().first,
                                                  static_cast<uint16_t>(style & 0xffff),
                                                  static_cast<uint16_t>(style >> 16), {}});
            if (kw == "SUBMENU")
                menuStack.push_back(&menuStack.back()->back().submenu);
        } else if (kw == "END") {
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
    if (open)
        return fail("DIALOG without END");
    if (!menuStack.empty())
        return fail("MENU without END");
    return t;
}

std::string Serialize(const Table &t)
{
    std::string o;
    for (auto &[id, s] : t.strings)
        o += "STRING " + std::to_string(id) + " " + Quote(s) + "\n";
    auto styleText = [](uint32_t s) { return std::to_string(s); };
    for (auto &[id, d] : t.dialogs) {
        o += "DIALOG " + std::to_string(id) + " " + std::to_string(d.x) + " " + std::to_string(d.y) + " " +
             std::to_string(d.cx) + " " + std::to_string(d.cy) + " " + styleText(d.style) + " " + Quote(d.title) + "\n";
        for (auto &c : d.controls)
            o += "CONTROL " + std::to_string(c.id) + " " + c.cls + " " + std::to_string(c.x) + " " +
                 std::to_string(c.y) + " " + std::to_string(c.cx) + " " + std::to_string(c.cy) + " " +
                 styleText(c.style) + " " + Quote(c.text) + "\n";
        o += "END\n";
    }
    std::function<void(const std::vector<MenuEntry> &)> items = [&](const std::vector<MenuEntry> &list) {
        for (auto &e : list) {
            bool sub = e.style & MIS_SUBMENU;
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
    for (auto &[id, b] : t.bitmaps)
        o += "BITMAP " + std::to_string(id) + " " + std::to_string(b.size()) + "\n" + b + "\n";
    return o;
}

}  // namespace kqz::win::res
