// The handheld's internet library on libcurl. A connection handle owns one
// curl easy handle, so every request on it reuses one kept-alive
// connection; the transfers of one internet handle run on one curl multi
// handle, which hands the body to InternetReadFile as it arrives. A request
// goes out with the target exactly as the program built it (quotes and "^"
// unescaped). An answer whose status is not 2xx fails the send; a transfer
// cut part-way hands over what arrived and then fails the read.
//
// The program's calls are modal, but the network may be slow: while the
// device waits on it the screen stays alive (presented, following a
// resize, with a note in the navigation bar), and Esc cancels every
// transfer of the internet handle, which then fails like a dead server.
// Every wait is bounded, and so is everything one internet handle does.
//
// The network map points the program's host names at the quote service
// the device runs; through a proxy, the mapped address is what the proxy
// is asked for.
#include "core.h"
#include "quote_service.h"
#include "services.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace dev {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The bounds of the network. A connection is made within kConnectTimeout
// and a request's answer starts within kFirstByteTimeout of its sending;
// all the transfers of one internet handle (one refresh: every batch)
// end within kSessionTimeout of its opening.
constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kFirstByteTimeout{10000};
constexpr milliseconds kSessionTimeout{20000};
// How long a wait runs before the navigation bar says a download is under
// way, so that a quick answer does not flash it.
constexpr milliseconds kNoteDelay{250};
// The longest the device waits on the network before it looks at the
// screen and the input again.
constexpr int kTurnMs = 50;
// Unread bytes of an answer held before its transfer is paused until the
// program reads on.
constexpr size_t kMaxBuffered = 64 * 1024;
// The proxy port when the proxy text names none: the HTTP one.
constexpr long kDefaultProxyPort = 80;

// Failure codes of the handheld's internet library, for GetLastError.
constexpr DWORD kErrorTimeout = 12002;
constexpr DWORD kErrorCancelled = 12017;
constexpr DWORD kErrorCannotConnect = 12029;
constexpr DWORD kErrorConnectionReset = 12031;
constexpr DWORD kErrorHttpStatus = 12152;  // an answer that is not a 2xx one

// The curl multi handle whose cache keeps the connections to the service
// open from one internet handle to the next, so that a refresh does not
// open a connection of its own. It lasts while the proxy and the service
// stay the same: another of either starts a new one, and the old one and
// its connections go with the last internet handle still using it. A
// request on a kept connection that the server closed before answering is
// sent once more on a new connection by curl itself, within the request's
// bounds.
struct Pool {
    Pool() : multi(curl_multi_init()) {}
    ~Pool()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    CURLM* multi;
};

std::shared_ptr<Pool> poolFor(const std::string& peer)
{
    // Never destroyed: at exit the connections simply close with the
    // process, whatever order the rest goes in.
    static auto* kept = new std::shared_ptr<Pool>();
    static auto* keptPeer = new std::string();
    if (!*kept || !(*kept)->multi || *keptPeer != peer) {
        kept->reset();  // the old connections close once no handle uses them
        *kept = std::make_shared<Pool>();
        *keptPeer = peer;
    }
    return *kept;
}

// What every handle of one internet handle shares: the curl multi handle
// and the bounds that hold for all its transfers.
struct Network {
    explicit Network(const std::string& peer) : pool(poolFor(peer)), multi(pool->multi) {}
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
    std::shared_ptr<Pool> pool;
    CURLM* multi;
    Clock::time_point opened = Clock::now();
    Clock::time_point deadline = opened + kSessionTimeout;
    bool cancelled = false;
};

enum class Kind { Session, Connection, Request };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
};

struct Session : Object {
    Session() : Object(Kind::Session) {}
    std::shared_ptr<Network> net;
    std::string agent;
    std::string proxy;  // "" for direct access
};

struct Request;

struct Connection : Object {
    Connection() : Object(Kind::Connection) {}
    ~Connection() override;
    std::shared_ptr<Network> net;
    CURL* easy = nullptr;
    curl_slist* connectTo = nullptr;
    std::string agent;
    std::string proxy;
    std::string host;  // as the program named it
    unsigned port = 80;
    // Where requests go: the program's host, or through a proxy the mapped
    // address.
    std::string authority;
    Request* active = nullptr;  // the request whose transfer is on `easy`
};

enum class Transfer { Unsent, Running, Done, Failed };

struct Request : Object {
    Request() : Object(Kind::Request) {}
    ~Request() override { stop(); }
    // Ends a transfer still running; its connection is not kept.
    void stop();
    void finish(Transfer end, CURLcode code, DWORD error);

    Connection* connection = nullptr;  // while its transfer runs
    HINTERNET connectionHandle = nullptr;
    std::string verb;
    std::string target;
    std::string url;  // for diagnostics
    Transfer state = Transfer::Unsent;
    DWORD error = 0;
    bool headersDone = false;
    long status = 0;
    Clock::time_point firstByteDeadline;
    curl_slist* headers = nullptr;
    std::string body;  // what arrived, read up to readPos
    size_t readPos = 0;
    bool paused = false;
};

void Request::stop()
{
    if (state == Transfer::Running)
        finish(Transfer::Failed, CURLE_ABORTED_BY_CALLBACK, kErrorCancelled);
    if (headers) {
        curl_slist_free_all(headers);
        headers = nullptr;
    }
}

void Request::finish(Transfer end, CURLcode code, DWORD err)
{
    if (state != Transfer::Running)
        return;
    state = end;
    error = err;
    Connection* c = connection;
    // Only a running transfer needs its connection; the connection handle
    // may go before the request's.
    connection = nullptr;
    if (c && c->active == this) {
        curl_multi_remove_handle(c->net->multi, c->easy);
        c->active = nullptr;
    }
    if (end != Transfer::Failed)
        return;
    std::string why = err == kErrorHttpStatus  ? "HTTP status " + std::to_string(status)
                      : err == kErrorCancelled ? std::string("cancelled")
                                               : std::string(curl_easy_strerror(code));
    std::string via = c && !c->proxy.empty() ? " through the proxy " + c->proxy : "";
    logDiagnostic("internet: " + verb + " " + url + via + " failed: " + why);
}

Connection::~Connection()
{
    if (active)
        active->stop();
    if (easy)
        curl_easy_cleanup(easy);
    if (connectTo)
        curl_slist_free_all(connectTo);
}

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

std::string utf8(LPCWSTR s) { return s ? toUtf8(s) : std::string(); }

bool curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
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

std::string bracketed(const std::string& host)
{
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

// The network map: "host:port" of the quote service, where every host the
// program names is reached; "direct" or nothing resolves names normally.
struct MappedAddress {
    std::string host;  // bracketed when it is an IPv6 address
    std::string port;
    bool empty() const { return host.empty(); }
};

MappedAddress mappedAddress()
{
    const std::string& server = quoteServer();
    if (server.empty() || server == "direct")
        return {};
    size_t colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == server.size())
        return {};
    return {bracketed(server.substr(0, colon)), server.substr(colon + 1)};
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line != "\r\n" && line != "\n")
        return n;
    // The end of a head: an interim (1xx) one is followed by the real one.
    long code = 0;
    curl_easy_getinfo(request->connection->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200)
        return n;
    request->status = code;
    request->headersDone = true;
    // Anything but a 2xx answer is not the answer asked for: its body (an
    // error page) is never handed to the program.
    return code >= 200 && code <= 299 ? n : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    size_t n = size * count;
    if (request->body.size() - request->readPos >= kMaxBuffered) {
        request->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (request->readPos > 0) {
        request->body.erase(0, request->readPos);
        request->readPos = 0;
    }
    request->body.append(data, n);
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

DWORD errorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kErrorTimeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrorCannotConnect;
    default: return kErrorConnectionReset;
    }
}

// Takes the transfers curl has finished.
void collectFinished(Network& net)
{
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(net.multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        char* owner = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* c = reinterpret_cast<Connection*>(owner);
        if (!c || !c->active)
            continue;
        Request* r = c->active;
        CURLcode code = m->data.result;
        if (code == CURLE_OK)
            r->finish(Transfer::Done, code, 0);
        else if (r->headersDone && (r->status < 200 || r->status > 299))
            r->finish(Transfer::Failed, code, kErrorHttpStatus);
        else
            r->finish(Transfer::Failed, code, errorOf(code));
    }
}

// One turn of the screen while the network is waited on: the navigation
// bar's note, the screen presented, the input taken. Returns true when the
// user cancels (Esc, or a tap on the note). Other keys and taps are
// dropped: the program is busy, and input it never saw must not act later.
// The note counts from the opening of the internet handle, so that it
// stays up, counting on, across the many short waits of a slow refresh.
bool screenTurn(Clock::time_point since)
{
    auto waited = Clock::now() - since;
    if (waited >= kNoteDelay) {
        long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(waited).count());
        setNavBarNote(fromUtf8("Downloading " + std::to_string(seconds) + "s, Esc cancels"));
    }
    present();
    for (;;) {
        Event e = backend().poll(0);
        switch (e.kind) {
        case EventKind::None: return false;
        case EventKind::Key:
            if (e.key == KeyEscape)
                return true;
            break;
        case EventKind::Mouse:
            if (e.press && onNavBarNote(e.x, e.y))
                return true;
            break;
        case EventKind::Resize:
            // The program's windows follow once it runs again; the menu bar
            // is the device's own and follows at once.
            deliver(e);
            if (HWND bar = mainWindow() ? menuBarOf(mainWindow()) : nullptr)
                SendMessageW(bar, WM_SETTINGCHANGE, 0, 0);
            present();
            break;
        case EventKind::Quit: deliver(e); break;
        case EventKind::Wake: break;
        }
    }
}

// Runs the transfers of a request's network until ready() holds or the
// request's own transfer has ended, within the bounds.
template <class Ready>
void pump(Request& r, Ready ready)
{
    if (r.state != Transfer::Running || !r.connection)
        return;
    // Kept alive here: the transfer's end lets go of the connection.
    std::shared_ptr<Network> keep = r.connection->net;
    Network& net = *keep;
    Clock::time_point lastTurn = Clock::now();
    while (r.state == Transfer::Running && !ready()) {
        int running = 0;
        curl_multi_perform(net.multi, &running);
        collectFinished(net);
        if (r.state != Transfer::Running || ready())
            break;
        // What curl can do at once (the request sent once the connection
        // is up) goes before the screen, so a frame is composed while the
        // server works, not before it is asked; the screen still gets its
        // turn at least once a turn.
        int active = 0;
        if (!net.cancelled && Clock::now() - lastTurn < milliseconds(kTurnMs) &&
            curl_multi_poll(net.multi, nullptr, 0, 0, &active) == CURLM_OK && active > 0)
            continue;
        lastTurn = Clock::now();
        if (net.cancelled || screenTurn(net.opened)) {
            net.cancelled = true;
            r.finish(Transfer::Failed, CURLE_ABORTED_BY_CALLBACK, kErrorCancelled);
            break;
        }
        Clock::time_point now = Clock::now();
        Clock::time_point limit = r.headersDone ? net.deadline : std::min(net.deadline, r.firstByteDeadline);
        if (now >= limit) {
            r.finish(Transfer::Failed, CURLE_OPERATION_TIMEDOUT, kErrorTimeout);
            break;
        }
        auto left = std::chrono::duration_cast<milliseconds>(limit - now).count();
        curl_multi_poll(net.multi, nullptr, 0, int(std::clamp<long long>(left, 1, kTurnMs)), nullptr);
    }
    // Only a wait presents the screen: the note is gone before the program
    // shows anything of its own, and back, unchanged, if it waits again.
    setNavBarNote(u"");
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
    session->net = std::make_shared<Network>(session->proxy + "\n" + quoteServer());
    if (!session->net->multi)
        return nullptr;
    return enter(std::move(session));
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, WORD serverPort, LPCWSTR, LPCWSTR, DWORD service,
                           DWORD, DWORD_PTR)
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
    connection->net = session->net;
    connection->agent = session->agent;
    connection->proxy = session->proxy;
    connection->host = utf8(serverName);
    connection->port = serverPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : serverPort;
    connection->authority = bracketed(connection->host);
    if (connection->port != INTERNET_DEFAULT_HTTP_PORT)
        connection->authority += ":" + std::to_string(connection->port);
    if (MappedAddress map = mappedAddress(); !map.empty()) {
        // Directly, the connection goes to the mapped address and the Host
        // header keeps the program's name. A proxy is asked for the mapped
        // address itself: the program's names exist nowhere else.
        if (connection->proxy.empty())
            connection->connectTo = curl_slist_append(nullptr, ("::" + map.host + ":" + map.port).c_str());
        else
            connection->authority = map.host + ":" + map.port;
    }
    return enter(std::move(connection));
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD,
                           DWORD_PTR)
{
    if (!find<Connection>(connection, Kind::Connection))
        return nullptr;
    auto request = std::make_unique<Request>();
    request->connectionHandle = connection;
    request->verb = verb && verb[0] ? utf8(verb) : "GET";
    request->target = objectName && objectName[0] ? utf8(objectName) : "/";
    return enter(std::move(request));
}

BOOL HttpSendRequestW(HINTERNET handle, LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength)
{
    Request* request = find<Request>(handle, Kind::Request);
    if (!request)
        return FALSE;
    Connection* c = find<Connection>(request->connectionHandle, Kind::Connection);
    if (!c)
        return FALSE;
    request->stop();
    request->state = Transfer::Unsent;
    request->error = 0;
    request->body.clear();
    request->readPos = 0;
    request->paused = false;
    request->headersDone = false;
    request->status = 0;
    // A cancelled or spent internet handle sends nothing more.
    if (c->net->cancelled || Clock::now() >= c->net->deadline) {
        SetLastError(c->net->cancelled ? kErrorCancelled : kErrorTimeout);
        return FALSE;
    }
    // One transfer at a time on a connection: a request the program left
    // unfinished gives way.
    if (c->active)
        c->active->stop();

    const std::string url = "http://" + c->authority + "/";
    request->url = "http://" + c->authority + request->target;
    // Through a proxy the request line carries the whole address.
    const std::string& target = c->proxy.empty() ? request->target : request->url;

    CURL* e = c->easy;
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(c));
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    long long left = std::chrono::duration_cast<milliseconds>(c->net->deadline - Clock::now()).count();
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::clamp<long long>(left, 1, kConnectTimeout.count())));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::max<long long>(left, 1)));
    curl_easy_setopt(e, CURLOPT_PROXY, c->proxy.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPORT, kDefaultProxyPort);
    curl_easy_setopt(e, CURLOPT_USERAGENT, c->agent.empty() ? nullptr : c->agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    if (c->connectTo)
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, c->connectTo);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, request);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, request);

    std::string extra;
    if (headers) {
        std::u16string_view h(headers);
        if (headersLength != DWORD(-1) && headersLength < h.size())
            h = h.substr(0, headersLength);
        extra = toUtf8(h);
    }
    request->headers = headerList(extra);
    if (optional && optionalLength > 0) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(optionalLength));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, static_cast<const char*>(optional));
        request->headers = curl_slist_append(request->headers, "Expect:");
    }
    if (request->verb == "GET" && !(optional && optionalLength > 0))
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    else if (request->verb == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
    if (request->headers)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, request->headers);

    if (curl_multi_add_handle(c->net->multi, e) != CURLM_OK) {
        SetLastError(kErrorCannotConnect);
        return FALSE;
    }
    c->active = request;
    request->connection = c;
    request->state = Transfer::Running;
    request->firstByteDeadline = Clock::now() + kFirstByteTimeout;
    // Sent once the head of a 2xx answer is in; its body comes with the
    // reads, also when the transfer failed right after the head.
    pump(*request, [&] { return request->headersDone; });
    if (!request->headersDone || request->status < 200 || request->status > 299) {
        if (request->headersDone)
            request->finish(Transfer::Failed, CURLE_WRITE_ERROR, kErrorHttpStatus);
        request->stop();
        SetLastError(request->error ? request->error : kErrorConnectionReset);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    Request* request = find<Request>(handle, Kind::Request);
    if (read)
        *read = 0;
    if (!request || !request->headersDone || request->state == Transfer::Unsent || (buffer == nullptr && toRead > 0) ||
        read == nullptr) {
        if (request)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (toRead > 0)
        pump(*request, [&] { return request->body.size() > request->readPos; });
    size_t n = std::min<size_t>(toRead, request->body.size() - request->readPos);
    if (n > 0) {
        std::memcpy(buffer, request->body.data() + request->readPos, n);
        request->readPos += n;
        *read = DWORD(n);
        if (request->paused && request->state == Transfer::Running) {
            request->paused = false;
            curl_easy_pause(request->connection->easy, CURLPAUSE_CONT);
        }
        return TRUE;
    }
    if (request->state == Transfer::Failed) {
        SetLastError(request->error);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    auto it = handles().find(handle);
    if (it == handles().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The entry goes first, so that nothing the object does on its way out
    // finds it half gone.
    std::unique_ptr<Object> object = std::move(it->second);
    handles().erase(it);
    object.reset();
    return TRUE;
}
