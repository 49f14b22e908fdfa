/*
 * Turns records into readable text and checks that text against stored files, or rewrites the
 * files when the environment asks for it. AllRecords gathers the records, and CompareWithGolden
 * renders each one and looks up its file by the record's name. Comparison works on the rendered
 * text, so a change to the layout Render produces makes stored files differ even when no byte of a
 * record changed. Manifest builds its text from the same records but leaves storing it to the
 * caller.
 */
#include "golden.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kqz::wire {

void Record::Bytes(const std::string &section, const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    // Copies the range, so the caller's object may go away afterwards.
    Bytes(section, std::vector<uint8_t>(b, b + n));
}

std::string Render(const Record &r)
{
    std::ostringstream out;
    out << "# " << r.title << "\n";
    for (const Section &s : r.sections) {
        // Lines win over bytes: a section holding both shows only its lines, and one holding
        // neither shows as 0 bytes.
        if (!s.lines.empty()) {
            out << "[" << s.name << "]\n";
            for (const std::string &l : s.lines)
                out << "  " << l << "\n";
            continue;
        }
        out << "[" << s.name << "] " << s.bytes.size() << " bytes\n";
        for (size_t at = 0; at < s.bytes.size(); at += 16) {
            char line[100];
            // A full row needs 5 + 16 * 3 = 53 characters, well within the buffer, while offsets
            // stay at four digits.
            int n = std::snprintf(line, sizeof line, "%04zx:", at);
            std::string text;
            for (size_t i = at; i < at + 16; ++i) {
                if (i < s.bytes.size()) {
                    n += std::snprintf(line + n, sizeof line - n, " %02x", s.bytes[i]);
                    const uint8_t c = s.bytes[i];
                    text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
                } else {
                    // Blanks as wide as one byte keep the text column aligned: 20 bytes give a
                    // full row, then row 0010 with 4 bytes and 12 blanks.
                    n += std::snprintf(line + n, sizeof line - n, "   ");
                }
            }
            out << line << "  " << text << "\n";
        }
    }
    return out.str();
}

std::vector<Record> AllRecords()
{
    std::vector<Record> all;
    // The order here is the order of the manifest's lines.
    for (auto family : {LibraryOrderRecords, LibraryReplyRecords, LayoutRecords, ObjectServerRecords,
                        PartMessageRecords, StorageManagementRecords})
        for (Record &r : family())
            all.push_back(std::move(r));
    return all;
}

std::string GoldenDir()
{
    return KQZ_WIRE_GOLDEN_DIR;
}

bool Writing()
{
    const char *v = std::getenv("KQZ_WIRE_GOLDEN");
    return v && std::strcmp(v, "write") == 0;
}

namespace {

std::string ReadFile(const std::filesystem::path &p, bool *found)
{
    // Binary mode here and in WriteFile keeps line ends untranslated, so texts compare byte for
    // byte.
    std::ifstream in(p, std::ios::binary);
    *found = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path &p, const std::string &text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The first line where two texts differ, both versions.
std::string FirstDifference(const std::string &want, const std::string &got)
{
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; ++line) {
        // Both reads happen before any test, so the two texts stay on the same line number.
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        // Reached by unequal texts too, when only the last newline differs, since getline drops
        // it.
        if (!ha && !hb)
            return "(no line differs)";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(line) + "\n    golden: " + (ha ? la : "(end)") +
                   "\n    today:  " + (hb ? lb : "(end)");
    }
}

} // namespace

std::string CompareWithGolden(const std::vector<Record> &records)
{
    std::string faults;
    std::set<std::string> names;
    for (const Record &r : records) {
        // A repeated name would share one file; this is reported when writing as well.
        if (!names.insert(r.name).second)
            faults += r.name + ": two records of this name\n";
        const std::filesystem::path p = std::filesystem::path(GoldenDir()) / (r.name + ".hex");
        const std::string text = Render(r);
        if (Writing()) {
            WriteFile(p, text);
            continue;
        }
        bool found = false;
        const std::string golden = ReadFile(p, &found);
        if (!found)
            faults += r.name + ": no golden file " + p.string() + "\n";
        else if (golden != text)
            faults += r.name + " (" + r.title + "): " + FirstDifference(golden, text) + "\n";
    }
    return faults;
}

std::string Manifest(const std::vector<Record> &records)
{
    std::ostringstream out;
    out << "# The golden records of the wire, one file a record: name, bytes in all its byte\n"
           "# sections, what it is. Written with the records (KQZ_WIRE_GOLDEN=write).\n";
    for (const Record &r : records) {
        size_t bytes = 0;
        for (const Section &s : r.sections)
            bytes += s.bytes.size();
        // Sections made of lines add 0 to the byte count.
        out << r.name << ".hex " << bytes << " " << r.title << "\n";
    }
    return out.str();
}

} // namespace kqz::wire
