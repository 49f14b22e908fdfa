// Writes a package's bind file from the preprocessed sources of its statement set: every
// declaration "StatementText kName("text" "text" ...)" becomes one statement, named after
// its variable. Reading the preprocessed form gives the texts exactly as compiled, macros
// expanded and literals joined. Declarations of any other form (a reference parameter, a
// text made at run time) are no statements of the package and are passed over.
//
// A generated module keeps its statements as constant texts instead: with --constants,
// every declaration "const char kName[] = "text" ...;" is one statement.
//
//   kqzbndgen [--constants] OUT.bnd PACKAGE [FILE.i ...]
#include "kqz/ascii.h"
#include "kqz/sqladmin.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

bool IdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class Scanner {
public:
    explicit Scanner(std::string text) : t_(std::move(text)) {}

    // Skips blanks, line ends and the preprocessor's line markers.
    void Space()
    {
        for (;;) {
            while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_])))
                ++i_;
            bool line_start = i_ == 0 || t_[i_ - 1] == '\n';
            if (i_ < t_.size() && t_[i_] == '#' && line_start) {
                while (i_ < t_.size() && t_[i_] != '\n')
                    ++i_;
                continue;
            }
            return;
        }
    }
    std::string Ident()
    {
        std::size_t b = i_;
        while (i_ < t_.size() && IdentChar(t_[i_]))
            ++i_;
        return t_.substr(b, i_ - b);
    }
    bool Take(char c)
    {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // One string literal's characters; false when none starts here or it is malformed.
    bool Literal(std::string &out)
    {
        if (!Take('"'))
            return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (c == '\n')
                return false;
            if (c == '\\' && i_ < t_.size()) {
                char e = t_[i_++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            out += c;
        }
        return Take('"');
    }
    // Moves to just after the next whole word (kWord), false at the end.
    bool NextDeclaration(const std::string &word)
    {
        for (;;) {
            std::size_t p = t_.find(word, i_);
            if (p == std::string::npos)
                return false;
            i_ = p + word.size();
            if ((p == 0 || !IdentChar(t_[p - 1])) && (i_ >= t_.size() || !IdentChar(t_[i_])))
                return true;
        }
    }

private:
    std::string t_;
    std::size_t i_ = 0;
};

// The statement's name: its variable's, without the leading 'k', upper-cased.
std::string NameOf(std::string ident, std::set<std::string> &used, std::size_t n)
{
    if (ident.size() > 1 && ident[0] == 'k' && std::isupper(static_cast<unsigned char>(ident[1])))
        ident.erase(0, 1);
    std::string name = kqz::AsciiUpper(ident);
    if (name.size() > kqz::sql::kMaxStatementName || used.count(name)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "S%04zu", n);
        name = buf;
    }
    used.insert(name);
    return name;
}

} // namespace

// After the declaration's word: the statement's variable and its text, or false for a
// declaration of another form. Statement objects: "kName(literals)"; constant texts
// (after "char", the const before it not checked: a text that is not constant is
// still a text): "kName[] = literals;".
bool ReadStatement(Scanner &s, bool constants, std::string &ident, std::string &text)
{
    s.Space();
    ident = s.Ident();
    s.Space();
    if (ident.empty())
        return false;
    if (constants) {
        if (!s.Take('[') || (s.Space(), !s.Take(']')) || (s.Space(), !s.Take('=')))
            return false;
    } else if (!s.Take('(')) {
        return false;
    }
    s.Space();
    bool any = false;
    for (std::string piece; s.Literal(piece); piece.clear()) {
        text += piece;
        any = true;
        s.Space();
    }
    return any && s.Take(constants ? ';' : ')');
}

int main(int argc, char **argv)
{
    const bool constants = argc > 1 && std::string(argv[1]) == "--constants";
    if (constants) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: kqzbndgen [--constants] OUT.bnd PACKAGE [FILE.i ...]\n");
        return 2;
    }
    kqz::sql::BindFile file;
    file.package = argv[2];
    std::set<std::string> used;
    for (int a = 3; a < argc; ++a) {
        std::ifstream in(argv[a]);
        if (!in) {
            std::fprintf(stderr, "kqzbndgen: cannot read %s\n", argv[a]);
            return 1;
        }
        Scanner s(std::string(std::istreambuf_iterator<char>(in), {}));
        while (s.NextDeclaration(constants ? "char" : "StatementText")) {
            std::string ident, text;
            if (ReadStatement(s, constants, ident, text))
                file.statements.push_back({NameOf(ident, used, file.statements.size() + 1), text});
        }
    }
    if (!kqz::sql::WriteBindFile(argv[1], file)) {
        std::fprintf(stderr, "kqzbndgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
