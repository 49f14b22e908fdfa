// Where a library database lives: see kqzlibdbplace.h.
#include "kqzlibdbplace.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

namespace kqz::libdb {
namespace {

// Both settings are read from the environment by FindServerPlace, and only when the root gives no
// usable record. The connection setting decides: if it is unset or empty, the schema setting is
// not looked at.
constexpr const char *kConnectionSetting = "KQZ_LIBDB_PG";
constexpr const char *kSchemaSetting = "KQZ_LIBDB_SCHEMA";
// The encoder and the decoder share these two names. The decoder rejects a record holding any
// other field, so renaming one makes records already on disk unreadable.
constexpr std::string_view kConnectionField = "connection";
constexpr std::string_view kSchemaField = "schema";
constexpr const char *kRecordExt = ".pg";
// A connection text and a schema name, with room to spare.
constexpr size_t kRecordMax = 2048;

// Unset and set-but-empty both come back as an empty string, so callers test only for empty. A
// null from getenv must not reach the std::string constructor.
std::string Setting(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The name keeps its case here, unlike in SchemaFor: root "/r" and name "LIB1" give
// "/r/DB/LIB1.pg", while the default schema is "lib1".
std::string RecordPath(std::string_view root, std::string_view name)
{
    return std::string(root) + "/DB/" + std::string(name) + kRecordExt;
}

} // namespace

// A given schema is returned unchanged, case included; only the fallback made from the name is
// lowercased.
std::string SchemaFor(std::string_view name, std::string_view given)
{
    if (!given.empty())
        return std::string(given);
    std::string s(name);
    // tolower is undefined for negative values other than EOF, and plain char may be signed, hence
    // the cast first.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string EncodeServerPlace(const ServerPlace &place)
{
    return std::string(kConnectionField) + "=" + place.connection + "\n" + std::string(kSchemaField) + "=" +
           place.schema + "\n";
}

// Fields may come in either order, and a repeated field takes its last value. A line without "="
// or with an unknown field rejects the whole record. An empty schema is accepted, as
// FindServerPlace fills it in.
std::optional<ServerPlace> DecodeServerPlace(std::string_view text)
{
    if (text.size() > kRecordMax)
        return std::nullopt;
    ServerPlace place;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Without the npos case, end + 1 would wrap to 0 and the
        // loop would read the same text for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Only the first "=" splits the line, so "connection=host=db1 port=5" yields the value
        // "host=db1 port=5".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view field = line.substr(0, eq), value = line.substr(eq + 1);
        if (field == kConnectionField)
            place.connection = value;
        else if (field == kSchemaField)
            place.schema = value;
        else
            return std::nullopt;
    }
    if (place.connection.empty())
        return std::nullopt;
    return place;
}

std::optional<ServerPlace> FindServerPlace(std::string_view root, std::string_view name)
{
    // The root's record first: what the installation made is where it is,
    // whatever a later process's settings say.
    std::vector<uint8_t> bytes;
    // A record that can't be read or decoded is not an error here; the search goes on to the
    // environment.
    if (ReadInstallationFile(RecordPath(root, name).c_str(), kRecordMax, bytes) == InstFileStatus::Ok) {
        std::optional<ServerPlace> place =
            DecodeServerPlace(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        if (place) {
            place->schema = SchemaFor(name, place->schema);
            return place;
        }
    }
    if (std::string connection = Setting(kConnectionSetting); !connection.empty())
        return ServerPlace{connection, SchemaFor(name, Setting(kSchemaSetting))};
    return std::nullopt;
}

bool UseLibraryPlace(std::string_view name)
{
    const std::optional<ServerPlace> place = FindServerPlace(KqzRootDir(), name);
    if (!place)
        return false;
    sql::SetDatabaseConnection(name, place->connection, place->schema);
    return true;
}

bool RecordServerPlace(std::string_view root, std::string_view name, const ServerPlace &place)
{
    const std::string text = EncodeServerPlace(place);
    (void)mkdir((std::string(root) + "/DB").c_str(), 0700);
    const int fd = OpenInstallationOutput(RecordPath(root, name).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from what is done; a result of
    // zero or less ends it with failure.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // close stands first so that it runs even after a failed write; with the operands swapped, &&
    // would skip it and leak the descriptor.
    return close(fd) == 0 && ok;
}

void ForgetServerPlace(std::string_view root, std::string_view name)
{
    (void)unlink(RecordPath(root, name).c_str());
}

} // namespace kqz::libdb
