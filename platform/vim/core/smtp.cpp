// SMTP through libcurl: the configured server, STARTTLS when the settings ask,
// AUTH only with a name (the server's need, told by the settings).
#include "vimcore.h"

#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace kqz::vim {

namespace {

void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the protocol dialog showed: the recipients refused, and whether the
// server asked for authentication.
struct Dialog {
    std::string lastRcpt;
    std::vector<std::string> refused;
    bool authRequired = false;
    bool authRefused = false;
};

int OnDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    const std::string_view line(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        // Lines sent: never kept but for the recipient (an AUTH line holds the secret).
        if (line.size() > 9 && EqualNoCase(line.substr(0, 9), "RCPT TO:<")) {
            const size_t end = line.find('>', 9);
            d->lastRcpt = std::string(line.substr(9, end == std::string_view::npos ? std::string_view::npos : end - 9));
        } else
            d->lastRcpt.clear();
    } else if (type == CURLINFO_HEADER_IN && line.size() >= 3) {
        const std::string_view code = line.substr(0, 3);
        if (code == "530")
            d->authRequired = true;
        else if (code == "535" || code == "534")
            d->authRefused = true;
        else if ((code[0] == '5' || code[0] == '4') && !d->lastRcpt.empty()) {
            d->refused.push_back(d->lastRcpt);
            d->lastRcpt.clear();
        }
    }
    return 0;
}

size_t OnRead(char *buf, size_t size, size_t n, void *user)
{
    const int fd = *static_cast<int *>(user);
    for (;;) {
        const ssize_t got = ::read(fd, buf, size * n);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            return CURL_READFUNC_ABORT;
    }
}

struct Easy {
    CURL *curl;
    curl_slist *rcpts = nullptr;
    Easy() : curl(curl_easy_init()) {}
    ~Easy()
    {
        curl_slist_free_all(rcpts);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

void Prepare(Easy &e, const Settings &s, const SmtpLogin &login, Dialog &dialog)
{
    const std::string url = "smtp://" + s.smtpServer + ":" + std::to_string(s.smtpPort);
    curl_easy_setopt(e.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e.curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(e.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e.curl, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(e.curl, CURLOPT_DEBUGDATA, &dialog);
    curl_easy_setopt(e.curl, CURLOPT_VERBOSE, 1L); // to the debug function only
    if (s.smtpTls)
        curl_easy_setopt(e.curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!login.name.empty()) {
        curl_easy_setopt(e.curl, CURLOPT_USERNAME, login.name.c_str());
        curl_easy_setopt(e.curl, CURLOPT_PASSWORD, login.password.c_str());
    }
}

SmtpResult Outcome(CURLcode code, const Dialog &dialog, std::string &detail)
{
    if (code == CURLE_OK)
        return SmtpResult::Ok;
    detail = curl_easy_strerror(code);
    if (code == CURLE_LOGIN_DENIED || dialog.authRefused || dialog.authRequired)
        return SmtpResult::LoginDenied;
    if (!dialog.refused.empty())
        return SmtpResult::Refused;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_OPERATION_TIMEDOUT)
        return SmtpResult::NoServer;
    return SmtpResult::Failed;
}

// Why a transfer cannot start, or nothing (the handle is ready).
std::optional<SmtpResult> Start(Easy &e, const Settings &s, const SmtpLogin &login, Dialog &dialog, std::string &detail)
{
    if (s.smtpServer.empty()) {
        detail = "no SMTP server is configured";
        return SmtpResult::NoServer;
    }
    if (!e.curl)
        return SmtpResult::Failed;
    Prepare(e, s, login, dialog);
    return std::nullopt;
}

} // namespace

SmtpResult SmtpCheckLogin(const Settings &s, const SmtpLogin &login, std::string &detail)
{
    InitCurl();
    Easy e;
    Dialog dialog;
    if (auto failed = Start(e, s, login, dialog, detail))
        return *failed;
    // Without recipients or upload the transfer signs on, asks the server
    // for help and signs off: the sign-on is what is checked.
    curl_easy_setopt(e.curl, CURLOPT_NOBODY, 1L);
    return Outcome(curl_easy_perform(e.curl), dialog, detail);
}

SmtpResult SmtpSend(const Settings &s, const SmtpLogin &login, const std::string &from,
                    const std::vector<std::string> &rcpts, int fd, std::vector<std::string> &refused,
                    std::string &detail)
{
    InitCurl();
    Easy e;
    Dialog dialog;
    if (auto failed = Start(e, s, login, dialog, detail))
        return *failed;
    const std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(e.curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    for (const auto &r : rcpts)
        e.rcpts = curl_slist_append(e.rcpts, ("<" + r + ">").c_str());
    curl_easy_setopt(e.curl, CURLOPT_MAIL_RCPT, e.rcpts);
    curl_easy_setopt(e.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e.curl, CURLOPT_CRLF, 1L);
    int in = fd;
    curl_easy_setopt(e.curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(e.curl, CURLOPT_READDATA, &in);
    const SmtpResult r = Outcome(curl_easy_perform(e.curl), dialog, detail);
    refused = dialog.refused;
    return r;
}

} // namespace kqz::vim
