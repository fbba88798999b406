// Talking to a real zeb-quoted over loopback, for the tests of its
// sources: one request with headers of our choosing and the whole answer
// back, the prices of a few symbols, waiting for them, and what the
// service says on standard error.
#pragma once

#include "support/quoted_process.h"

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zebtest {

struct Answer {
    long status = 0;  // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

inline size_t collectBody(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

inline size_t collectHeader(char* data, size_t size, size_t count, void* out)
{
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = char(std::tolower((unsigned char)c));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' '))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

inline Answer Ask(const QuotedProcess& p, const std::string& target, const std::vector<std::string>& headers = {})
{
    Answer a;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, (p.url() + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return a;
}

// The answer's lines without their CR LF, joined by "|".
inline std::string Joined(const std::string& body)
{
    std::string out;
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += (out.empty() ? "" : "|") + line;
    }
    return out;
}

// The fields asked for of the symbols, as answered: "10.00|N/A".
inline std::string Fields(const QuotedProcess& p, const std::string& symbols, const std::string& tags = "l1")
{
    return Joined(Ask(p, "/d/quotes.csv?s=\"" + symbols + "\"&f=" + tags).body);
}

// Polls until the fields are as expected, ms at most.
inline bool WaitForFields(const QuotedProcess& p, const std::string& symbols, const std::string& expected, int ms,
                          const std::string& tags = "l1")
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Fields(p, symbols, tags) == expected)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// What the service says on standard error, gathered until it holds the
// text (ms at most).
class ErrorWatch {
public:
    explicit ErrorWatch(QuotedProcess& p) : p_(p) {}
    bool waitFor(const std::string& text, int ms = kPatientMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (seen_.find(text, from_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            seen_ += p_.readAll(true, 50);
        }
        return true;
    }
    void mark()
    {
        seen_ += p_.readAll(true, 50);
        from_ = seen_.size();
    }
    std::string text() const { return seen_.substr(from_); }

private:
    QuotedProcess& p_;
    std::string seen_;
    size_t from_ = 0;
};

}  // namespace zebtest
