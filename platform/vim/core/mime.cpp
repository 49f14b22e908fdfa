// Messages built and read with GMime: no MIME code of our own.
#include "vimcore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::vim {

void InitMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

const char *PriorityHeader(uint16_t p)
{
    return p == 2 ? "1 (Highest)" : p == 0 ? "5 (Lowest)" : "3 (Normal)";
}
const char *ImportanceHeader(uint16_t p)
{
    return p == 2 ? "high" : p == 0 ? "low" : "normal";
}

} // namespace

WriteResult WriteMessage(const Outgoing &msg, int fd)
{
    InitMime();
    GMimeMessage *message = g_mime_message_new(TRUE);
    auto addList = [](InternetAddressList *list, const std::vector<std::string> &addresses) {
        for (const auto &a : addresses)
            internet_address_list_add(list, internet_address_mailbox_new(nullptr, a.c_str()));
    };
    addList(g_mime_message_get_from(message), {msg.from});
    addList(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), msg.to);
    addList(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC), msg.cc);
    g_mime_message_set_subject(message, msg.subject.c_str(), "utf-8");
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message, now);
    g_date_time_unref(now);
    gchar *id = g_mime_utils_generate_message_id("kqz.local");
    g_mime_message_set_message_id(message, id);
    g_free(id);
    GMimeObject *object = GMIME_OBJECT(message);
    g_mime_object_set_header(object, "X-Priority", PriorityHeader(msg.priority), nullptr);
    g_mime_object_set_header(object, "Importance", ImportanceHeader(msg.priority), nullptr);

    GMimeTextPart *note = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(note, msg.note.c_str());
    g_mime_part_set_content_encoding(
        GMIME_PART(note), g_mime_part_get_best_content_encoding(GMIME_PART(note), GMIME_ENCODING_CONSTRAINT_7BIT));

    WriteResult result = WriteResult::Ok;
    std::vector<int> opened;
    if (msg.files.empty()) {
        g_mime_message_set_mime_part(message, GMIME_OBJECT(note));
    } else {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, GMIME_OBJECT(note));
        for (size_t i = 0; i < msg.files.size() && result == WriteResult::Ok; ++i) {
            const int in = ::open(msg.files[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct stat st;
            if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (in >= 0)
                    ::close(in);
                result = WriteResult::Failed;
                break;
            }
            opened.push_back(in);
            GMimePart *part = g_mime_part_new_with_type("application", "octet-stream");
            GMimeStream *stream = g_mime_stream_fs_new(::dup(in));
            GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
            g_object_unref(stream);
            g_mime_part_set_content(part, content);
            g_object_unref(content);
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_part_set_filename(part, msg.names[i].c_str());
            g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    g_object_unref(note);

    if (result == WriteResult::Ok) {
        GMimeStream *out = g_mime_stream_fs_new(::dup(fd));
        g_mime_stream_fs_set_owner(GMIME_STREAM_FS(out), TRUE);
        errno = 0;
        const gint64 written = g_mime_object_write_to_stream(object, nullptr, out);
        const int err = errno;
        if (written < 0 || g_mime_stream_flush(out) != 0)
            result = err == ENOSPC || err == EDQUOT || errno == ENOSPC ? WriteResult::DiskFull : WriteResult::Failed;
        g_object_unref(out);
    }
    for (int in : opened)
        ::close(in);
    g_object_unref(message);
    return result;
}

// ---- received messages ----------------------------------------------------------

namespace {

struct ParseIssues {
    bool critical = false;
};

void OnIssue(gint64, GMimeParserWarning issue, const gchar *, gpointer data)
{
    switch (issue) {
    case GMIME_CRIT_INVALID_HEADER_NAME:
    case GMIME_CRIT_CONFLICTING_HEADER:
    case GMIME_CRIT_CONFLICTING_PARAMETER:
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
    case GMIME_CRIT_NESTING_OVERFLOW:
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: static_cast<ParseIssues *>(data)->critical = true; break;
    default: break;
    }
}

std::string Text(const char *s)
{
    return s ? std::string(s) : std::string();
}

std::string SingleLineFeeds(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            out += text[i];
    }
    return out;
}

uint16_t PriorityOf(GMimeObject *object)
{
    if (const char *x = g_mime_object_get_header(object, "X-Priority")) {
        while (*x == ' ')
            ++x;
        if (*x == '1' || *x == '2')
            return 2;
        if (*x == '4' || *x == '5')
            return 0;
        if (*x == '3')
            return 1;
    }
    if (const char *imp = g_mime_object_get_header(object, "Importance")) {
        const std::string v = Upper(Text(imp));
        if (v.find("HIGH") != std::string::npos)
            return 2;
        if (v.find("LOW") != std::string::npos)
            return 0;
    }
    return 1;
}

struct Collect {
    GMimeObject *note = nullptr;
    std::vector<GMimeObject *> parts;
};

void CollectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *c = static_cast<Collect *>(data);
    if (GMIME_IS_MULTIPART(part))
        return;
    if (GMIME_IS_MESSAGE_PART(part)) {
        c->parts.push_back(part);
        return;
    }
    if (!GMIME_IS_PART(part))
        return;
    const bool attachment = g_mime_part_is_attachment(GMIME_PART(part)) || g_mime_part_get_filename(GMIME_PART(part));
    if (!c->note && !attachment && GMIME_IS_TEXT_PART(part)) {
        GMimeContentType *type = g_mime_object_get_content_type(part);
        if (g_mime_content_type_is_type(type, "text", "plain")) {
            c->note = part;
            return;
        }
    }
    c->parts.push_back(part);
}

} // namespace

Received::Received(std::string_view data)
{
    InitMime();
    Parse(g_mime_stream_mem_new_with_buffer(data.data(), data.size()));
}

Received::Received(int fd)
{
    InitMime();
    Parse(g_mime_stream_fs_new(fd));
}

void Received::Parse(void *from)
{
    GMimeStream *stream = static_cast<GMimeStream *>(from);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeParserOptions *options = g_mime_parser_options_new();
    ParseIssues issues;
    g_mime_parser_options_set_warning_callback(options, OnIssue, &issues);
    GMimeMessage *message = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    message_ = message;
    if (!message) {
        head_.readable = false;
        note_ = kUnreadableNote;
        return;
    }
    if (InternetAddressList *from = g_mime_message_get_from(message)) {
        gchar *text = internet_address_list_to_string(from, nullptr, FALSE);
        head_.sender = Text(text);
        g_free(text);
    }
    head_.subject = Text(g_mime_message_get_subject(message));
    if (GDateTime *date = g_mime_message_get_date(message))
        head_.date = static_cast<time_t>(g_date_time_to_unix(date));
    head_.priority = PriorityOf(GMIME_OBJECT(message));
    head_.sender = CleanText(head_.sender);
    head_.subject = CleanText(head_.subject);
    if (issues.critical) {
        head_.readable = false;
        note_ = kUnreadableNote;
        return;
    }
    Collect c;
    g_mime_message_foreach(message, CollectPart, &c);
    // foreach visits the top part again: keep each part once.
    std::vector<GMimeObject *> unique;
    for (GMimeObject *p : c.parts)
        if (std::find(unique.begin(), unique.end(), p) == unique.end())
            unique.push_back(p);
    if (c.note) {
        gchar *text = g_mime_text_part_get_text(GMIME_TEXT_PART(c.note));
        note_ = SingleLineFeeds(Text(text));
        g_free(text);
    }
    for (GMimeObject *p : unique) {
        g_object_ref(p);
        parts_.push_back(p);
        const char *given = GMIME_IS_PART(p) ? g_mime_part_get_filename(GMIME_PART(p)) : nullptr;
        const std::string fallback =
            "ATTACH" + std::to_string(parts_.size()) + (GMIME_IS_MESSAGE_PART(p) ? ".EML" : ".DAT");
        names_.push_back(SafeAttachmentName(Text(given), fallback, 255));
    }
}

Received::~Received()
{
    for (void *p : parts_)
        g_object_unref(static_cast<GMimeObject *>(p));
    if (message_)
        g_object_unref(static_cast<GMimeMessage *>(message_));
}

namespace {

// Streams a part's decoded content: GMime's decoder over its raw stream.
bool StreamPart(GMimeObject *object, const std::function<bool(const void *, size_t)> &write)
{
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return true;
        GMimeStream *mem = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        const bool ok = write(bytes->data, bytes->len);
        g_object_unref(mem);
        return ok;
    }
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
    if (!content)
        return true;
    GMimeStream *raw = g_mime_data_wrapper_get_stream(content);
    g_mime_stream_reset(raw);
    GMimeStream *filtered = g_mime_stream_filter_new(raw);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding != GMIME_CONTENT_ENCODING_DEFAULT) {
        GMimeFilter *decoder = g_mime_filter_basic_new(encoding, FALSE);
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), decoder);
        g_object_unref(decoder);
    }
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = g_mime_stream_read(filtered, buf, sizeof buf);
        if (n <= 0)
            break;
        if (!write(buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    g_object_unref(filtered);
    return ok;
}

} // namespace

uint64_t Received::AttachmentSize(size_t i) const
{
    uint64_t size = 0;
    StreamPart(static_cast<GMimeObject *>(parts_[i]), [&](const void *, size_t n) {
        size += n;
        return true;
    });
    return size;
}

bool Received::WriteAttachment(size_t i, const ItemSink &sink) const
{
    return StreamPart(static_cast<GMimeObject *>(parts_[i]), sink.write);
}

} // namespace kqz::vim
