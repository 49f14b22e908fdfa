/*
 * kqzmsgc: compiles a message source into a binary message file.
 *
 *   kqzmsgc SOURCE OUTPUT
 *
 * The source is text. Its first line (after any ';' comments) is the
 * component prefix of 3 capital letters, e.g. "KQZ". Each message starts with
 * a line "<prefix><number><type>: <text>", the number being 4 digits (0000 to
 * 9999) or 5 digits (10000 to 99999), the type being E (error),
 * W (warning), I (information), H (help), P (prompt) or ? (a number kept
 * without text). Lines that do not start with the prefix and a number carry
 * the message's text on, joined by a newline; blank lines ending a message
 * are dropped. Lines starting with ';' are comments. Numbers ascend, with
 * gaps allowed.
 *
 * A bad source is reported as "SOURCE:LINE: reason" and nothing is written;
 * the output is replaced in one step, so a reader never sees half a file.
 */
#include "../src/msgfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace mf = kqz::msgfile;

struct SourceError {
    size_t line;
    std::string reason;
};

bool IsBlank(std::string_view s)
{
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

class Parser {
public:
    // Adds one line; a SourceError is thrown for a bad one.
    void Line(size_t number, std::string_view line)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with(";"))
            return;
        if (prefix_.empty()) {
            if (IsBlank(line))
                return;
            std::string_view p = line.substr(0, line.find_last_not_of(" \t") + 1);
            if (!mf::ValidPrefix(p))
                throw SourceError{number, "the first line must be the component prefix of 3 capital letters, not \"" +
                                              std::string(p) + "\""};
            prefix_ = p;
            return;
        }
        if (StartsMessage(line)) {
            Start(number, line);
            return;
        }
        if (!current_) {
            if (IsBlank(line))
                return;
            throw SourceError{number, "text before the first message"};
        }
        if (current_->type == '?' && !IsBlank(line))
            throw SourceError{number, "a message of type ? has no text"};
        lines_.emplace_back(line);
    }

    std::vector<mf::Message> Finish(size_t lastLine)
    {
        if (prefix_.empty())
            throw SourceError{lastLine, "no component prefix"};
        Close();
        return std::move(messages_);
    }

    const std::string &prefix() const { return prefix_; }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool StartsMessage(std::string_view line) const
    {
        if (line.size() < mf::kPrefixSize + kShortDigits || !line.starts_with(prefix_))
            return false;
        for (size_t i = mf::kPrefixSize; i < mf::kPrefixSize + kShortDigits; ++i)
            if (!IsDigit(line[i]))
                return false;
        return true;
    }

    // The digits of the number: four, or five for the numbers from 10000 on. A number
    // has one spelling, the one the message service shows, so 01234 is not 1234.
    static size_t NumberDigits(size_t number, std::string_view line)
    {
        const size_t fifth = mf::kPrefixSize + kShortDigits;
        if (line.size() <= fifth || !IsDigit(line[fifth]))
            return kShortDigits;
        if (line[mf::kPrefixSize] == '0')
            throw SourceError{number, "a number of five digits must not start with 0 (below 10000 it takes four)"};
        return kLongDigits;
    }

    void Start(size_t number, std::string_view line)
    {
        const size_t at = mf::kPrefixSize + NumberDigits(number, line);
        const uint32_t id =
            static_cast<uint32_t>(std::stoul(std::string(line.substr(mf::kPrefixSize, at - mf::kPrefixSize))));
        if (line.size() == at)
            throw SourceError{number, "no type letter after the message number"};
        const char type = line[at];
        if (!mf::ValidType(type))
            throw SourceError{number, std::string("bad type '") + type + "' (E, W, I, H, P or ?)"};
        if (line.size() == at + 1 || line[at + 1] != ':')
            throw SourceError{number, "':' must follow the type letter"};
        if (current_ && id == current_->number)
            throw SourceError{number, "duplicate message number " + std::string(line.substr(0, at))};
        if (current_ && id < current_->number)
            throw SourceError{number, "message number " + std::string(line.substr(0, at)) +
                                          " is out of order (numbers must ascend)"};
        std::string_view text = line.substr(at + 2);
        if (text.starts_with(" "))
            text.remove_prefix(1);
        if (type == '?' && !IsBlank(text))
            throw SourceError{number, "a message of type ? has no text"};
        Close();
        messages_.push_back({id, type, {}});
        current_ = &messages_.back();
        if (type != '?')
            lines_.emplace_back(text);
    }

    void Close()
    {
        if (!current_)
            return;
        while (!lines_.empty() && IsBlank(lines_.back()))
            lines_.pop_back();
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (i)
                current_->text += '\n';
            current_->text += lines_[i];
        }
        lines_.clear();
        current_ = nullptr;
    }

    static constexpr size_t kShortDigits = 4, kLongDigits = 5;

    std::string prefix_;
    std::vector<mf::Message> messages_;
    mf::Message *current_ = nullptr; // into messages_, which grows only in Start
    std::vector<std::string> lines_;
};

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &why)
{
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            why = std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: kqzmsgc SOURCE OUTPUT\n";
        return 2;
    }
    const std::string source = argv[1], output = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot read: " << std::strerror(errno) << "\n";
        return 1;
    }
    Parser parser;
    std::vector<mf::Message> messages;
    size_t number = 0;
    try {
        std::string line;
        while (std::getline(in, line))
            parser.Line(++number, line);
        messages = parser.Finish(number == 0 ? 1 : number);
    } catch (const SourceError &e) {
        std::cerr << source << ":" << e.line << ": " << e.reason << "\n";
        return 1;
    }
    std::string why;
    if (!WriteFile(output, mf::Build(parser.prefix(), messages), why)) {
        std::cerr << output << ": cannot write: " << why << "\n";
        return 1;
    }
    return 0;
}
