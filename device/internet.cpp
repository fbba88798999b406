// The handheld's internet library on libcurl. A connection handle owns one
// curl easy handle, so every request on it reuses one kept-alive
// connection. Requests go out with the target exactly as the program built
// it (quotes and "^" unescaped), within bounded time-outs, and their body
// is kept for InternetReadFile to hand out. The network map points the
// program's host names at the quote service the device runs.
#include "core.h"
#include "quote_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dev {

namespace {

// Limits that keep a dead or stalled server from hanging the program.
constexpr long kConnectTimeoutSeconds = 5;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 15;
constexpr long kTotalTimeoutSeconds = 60;
// Bytes of an answer kept; the rest is read and dropped, up to kMaxDrained,
// beyond which the transfer is cut.
constexpr size_t kMaxBuffered = 64 * 1024;
constexpr size_t kMaxDrained = 16 * 1024 * 1024;

enum class Kind { Session, Connection, Request };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
};

struct Session : Object {
    Session() : Object(Kind::Session) {}
    std::string agent;
    std::string proxy;  // "" for direct access
};

struct Connection : Object {
    Connection() : Object(Kind::Connection) {}
    ~Connection() override
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (connectTo)
            curl_slist_free_all(connectTo);
    }
    CURL* easy = nullptr;
    curl_slist* connectTo = nullptr;
    std::string agent;
    std::string proxy;
    std::string host;
    unsigned port = 80;
};

struct Request : Object {
    Request() : Object(Kind::Request) {}
    HINTERNET connection = nullptr;
    std::string verb;
    std::string target;
    bool sent = false;
    std::string body;
    size_t received = 0;
    size_t readPos = 0;
};

// Handles are keys of this table, so a stale or foreign handle is refused
// instead of followed.
std::map<HINTERNET, std::unique_ptr<Object>>& handles()
{
    static std::map<HINTERNET, std::unique_ptr<Object>> table;
    return table;
}

HINTERNET enter(std::unique_ptr<Object> object)
{
    static uintptr_t next = 0x1000;
    HINTERNET h = reinterpret_cast<HINTERNET>(next);
    next += 0x10;
    handles()[h] = std::move(object);
    return h;
}

template <class T>
T* find(HINTERNET h, Kind kind)
{
    auto it = handles().find(h);
    if (it == handles().end() || it->second->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<T*>(it->second.get());
}

std::string utf8(LPCWSTR s)
{
    return s ? toUtf8(s) : std::string();
}

bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// "HTTP://proxy:8080" as the program writes it, for curl.
std::string proxyUrl(std::string text)
{
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    size_t scheme = text.find("://");
    if (scheme != std::string::npos)
        std::transform(text.begin(), text.begin() + long(scheme), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The network map: "host:port" of the quote service sends every host the
// program names there; "direct" or nothing resolves names normally.
std::string mappedTarget()
{
    const std::string& server = quoteServer();
    if (server.empty() || server == "direct")
        return {};
    size_t colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == server.size())
        return {};
    std::string host = server.substr(0, colon);
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    return "::" + host + ":" + server.substr(colon + 1);
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    size_t n = size * count;
    request->received += n;
    if (request->received > kMaxDrained)
        return 0;  // endless answer: cut it
    if (request->body.size() < kMaxBuffered)
        request->body.append(data, std::min(n, kMaxBuffered - request->body.size()));
    return n;
}

curl_slist* headerList(const std::string& text)
{
    curl_slist* list = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty())
            list = curl_slist_append(list, line.c_str());
        start = end + 1;
    }
    return list;
}

}  // namespace

}  // namespace dev

using namespace dev;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR, DWORD)
{
    if (!curlReady())
        return nullptr;
    auto session = std::make_unique<Session>();
    session->agent = utf8(agent);
    // Only an explicit proxy is used: the preconfigured kind would mean the
    // environment's proxies, which the handheld never saw.
    if (accessType == INTERNET_OPEN_TYPE_PROXY)
        session->proxy = proxyUrl(utf8(proxy));
    return enter(std::move(session));
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, WORD serverPort, LPCWSTR, LPCWSTR,
                           DWORD service, DWORD, DWORD_PTR)
{
    Session* session = find<Session>(internet, Kind::Session);
    if (!session)
        return nullptr;
    if (service != INTERNET_SERVICE_HTTP || serverName == nullptr || serverName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    connection->easy = curl_easy_init();
    if (!connection->easy)
        return nullptr;
    connection->agent = session->agent;
    connection->proxy = session->proxy;
    connection->host = utf8(serverName);
    connection->port = serverPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : serverPort;
    // A proxy the user set up gets the program's own host names in its
    // request lines; the map applies to direct connections.
    if (std::string map = mappedTarget(); !map.empty() && connection->proxy.empty())
        connection->connectTo = curl_slist_append(nullptr, map.c_str());
    return enter(std::move(connection));
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                           DWORD, DWORD_PTR)
{
    if (!find<Connection>(connection, Kind::Connection))
        return nullptr;
    auto request = std::make_unique<Request>();
    request->connection = connection;
    request->verb = verb && verb[0] ? utf8(verb) : "GET";
    request->target = objectName && objectName[0] ? utf8(objectName) : "/";
    return enter(std::move(request));
}

BOOL HttpSendRequestW(HINTERNET handle, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength)
{
    Request* request = find<Request>(handle, Kind::Request);
    if (!request)
        return FALSE;
    Connection* c = find<Connection>(request->connection, Kind::Connection);
    if (!c)
        return FALSE;
    request->body.clear();
    request->received = 0;
    request->readPos = 0;
    request->sent = false;

    std::string authority = c->host.find(':') != std::string::npos && c->host.front() != '[' ? "[" + c->host + "]" : c->host;
    if (c->port != INTERNET_DEFAULT_HTTP_PORT)
        authority += ":" + std::to_string(c->port);
    const std::string url = "http://" + authority + "/";
    // Through a proxy the request line carries the whole address.
    const std::string target = c->proxy.empty() ? request->target : "http://" + authority + request->target;

    CURL* e = c->easy;
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_PROXY, c->proxy.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, c->agent.empty() ? nullptr : c->agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    if (c->connectTo)
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, c->connectTo);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, request);

    std::string extra;
    if (headers) {
        std::u16string_view h(headers);
        if (headersLength != DWORD(-1) && headersLength < h.size())
            h = h.substr(0, headersLength);
        extra = toUtf8(h);
    }
    curl_slist* list = headerList(extra);
    if (optional && optionalLength > 0) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(optionalLength));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, static_cast<const char*>(optional));
        list = curl_slist_append(list, "Expect:");
    }
    if (request->verb == "GET" && !(optional && optionalLength > 0))
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    else if (request->verb == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
    if (list)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(e);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // An answer cut for its length still counts as an answer.
    request->sent = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && request->received > kMaxDrained);
    return request->sent ? TRUE : FALSE;
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    Request* request = find<Request>(handle, Kind::Request);
    if (read)
        *read = 0;
    if (!request || !request->sent || (buffer == nullptr && toRead > 0) || read == nullptr) {
        if (request)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t n = std::min<size_t>(toRead, request->body.size() - request->readPos);
    if (n > 0)
        std::memcpy(buffer, request->body.data() + request->readPos, n);
    request->readPos += n;
    *read = DWORD(n);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    auto it = handles().find(handle);
    if (it == handles().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles().erase(it);
    return TRUE;
}
