// The quote service's HTTP side: libmicrohttpd's daemon with a pool of
// threads, feeding each request's raw target to respond(). Keep-alive, the
// per-connection memory limit and the idle time-out are the daemon's; the
// listening socket and the connection cap are ours: one thread accepts
// everything the moment it comes, hands the daemon what it may serve and
// answers the rest 503 itself, so that no client is left in the listen
// queue, however many come at once.
#include "server.h"

#include "service.h"

#include <microhttpd.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quoted {

namespace {

// One request's state, from its request line to its completion.
struct Request {
    std::string target;
    bool seen = false;  // the first call, with the headers, has been made
    bool answered = false;
};

// What a connection past the cap gets, at once and with no body: the
// handheld parses whatever body comes, and an empty one updates nothing.
constexpr char busyReply[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";

// Descriptors kept for anything but connections: the market's files and
// command, the broker, the daemon's own.
constexpr unsigned reservedFiles = 64;

}  // namespace

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return 1;
}

struct Server::Handlers {
    // Called with the request target exactly as it came, before the daemon
    // splits and unescapes it.
    static void* uriLog(void*, const char* uri, MHD_Connection*)
    {
        auto* r = new Request;
        r->target = uri ? uri : "";
        return r;
    }

    static void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
    {
        delete static_cast<Request*>(*state);
        *state = nullptr;
    }

    static void connection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code)
    {
        auto* server = static_cast<Server*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED)
            server->connections_.fetch_sub(1);
        if (server->config_.verbose)
            fprintf(stderr, "zeb-quoted: connection %s\n", code == MHD_CONNECTION_NOTIFY_STARTED ? "opened" : "closed");
    }

    static void logger(void* cls, const char* format, va_list args)
    {
        auto* server = static_cast<Server*>(cls);
        char buf[512];
        vsnprintf(buf, sizeof buf, format, args);
        std::lock_guard<std::mutex> lock(server->logMutex_);
        server->lastLog_ = buf;
        while (!server->lastLog_.empty() && server->lastLog_.back() == '\n')
            server->lastLog_.pop_back();
        if (server->config_.verbose || server->daemon_ != nullptr)
            fprintf(stderr, "zeb-quoted: %s\n", server->lastLog_.c_str());
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char*, size_t* uploadSize, void** state)
    {
        auto* server = static_cast<Server*>(cls);
        auto* request = static_cast<Request*>(*state);
        if (request == nullptr) {
            request = new Request;
            request->target = url ? url : "";
            *state = request;
        }
        if (request->answered) {
            *uploadSize = 0;  // a body we already refused
            return MHD_YES;
        }

        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const char* chunked =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        const bool hasBody = (length != nullptr && std::strcmp(length, "0") != 0) || chunked != nullptr;

        // Without a body the answer goes at the second call, once the
        // request is complete, which keeps the connection open for the
        // next one. A request with a body is answered at once; the daemon
        // then closes the connection rather than read a body nobody wants.
        if (!request->seen) {
            request->seen = true;
            if (!hasBody)
                return MHD_YES;
        }
        request->answered = true;

        const std::shared_ptr<const Market> market = server->market_.current();
        const char* ifNoneMatch =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
        Response r = respond(*market, method, request->target, hasBody, server->clock_(),
                             ifNoneMatch ? std::string_view(ifNoneMatch) : std::string_view());
        if (server->config_.verbose) {
            const std::string& t = request->target;
            fprintf(stderr, "zeb-quoted: %s %.*s%s -> %d (%zu bytes)\n", method, int(t.size() > 200 ? 200 : t.size()),
                    t.c_str(), t.size() > 200 ? "..." : "", r.status, r.body.size());
        }

        // The body is handed over, not copied: the response frees it.
        auto* body = new std::string(std::move(r.body));
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
        if (response == nullptr) {
            delete body;
            return MHD_NO;
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        bool cacheControl = false;
        for (const auto& [name, value] : r.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
            cacheControl = cacheControl || name == "Cache-Control";
        }
        if (!cacheControl)  // errors and the like are no answers to keep
            MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        MHD_Result result = MHD_queue_response(connection, unsigned(r.status), response);
        MHD_destroy_response(response);
        return result;
    }
};

Server::Server(const MarketFeed& market, std::function<time_t()> clock) : market_(market), clock_(std::move(clock)) {}

Server::~Server() { stop(); }

bool Server::start(const ServerConfig& config, std::string& error)
{
    config_ = config;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(config.port);
    int rc = getaddrinfo(config.listen.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot listen on \"" + config.listen + "\": " + gai_strerror(rc);
        return false;
    }
    listen_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    bool bound = false;
    int why = errno;
    if (listen_ >= 0) {
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (found->ai_family == AF_INET6)
            setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // As long a queue as the system allows: a burst of connections
        // waits there only until the accept loop comes round.
        bound = bind(listen_, found->ai_addr, found->ai_addrlen) == 0 && listen(listen_, 65535) == 0;
        why = errno;
    }
    freeaddrinfo(found);
    if (!bound) {
        error = "cannot listen on " + config.listen + " port " + service + ": " + std::strerror(why);
        stop();
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);

    if (config_.threads == 0)
        config_.threads = usableCores();
    // A descriptor for each connection served, with some to spare (main()
    // has raised the soft limit to the hard one): the cap is lowered only
    // when they do not reach it.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = rlim_t(config_.connectionLimit) + reservedFiles;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed)
        config_.connectionLimit = files.rlim_cur > 2 * reservedFiles ? unsigned(files.rlim_cur - reservedFiles) : 64;

    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (wake_ < 0) {
        error = std::string("cannot start: ") + std::strerror(errno);
        stop();
        return false;
    }

    // The daemon's own cap is never the one met: ours is, before it.
    const unsigned pool = config_.threads > 1 ? config_.threads : 0;
    const unsigned daemonLimit = std::max(pool, 1u) * (config_.connectionLimit + 16);
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr,
        &Handlers::access, this, MHD_OPTION_EXTERNAL_LOGGER, &Handlers::logger, this, MHD_OPTION_THREAD_POOL_SIZE,
        pool, MHD_OPTION_CONNECTION_LIMIT, daemonLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, config.connectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, config.idleTimeout, MHD_OPTION_URI_LOG_CALLBACK, &Handlers::uriLog, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Handlers::completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Handlers::connection,
        this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        std::lock_guard<std::mutex> lock(logMutex_);
        error = "cannot serve on " + config.listen + " port " + service +
                (lastLog_.empty() ? std::string() : ": " + lastLog_);
        stop();
        return false;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void Server::acceptLoop()
{
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;  // EINTR
        if (fds[1].revents)
            return;
        // Everything that is waiting, then a look at the wake-up.
        for (int n = 0; n < 4096; n++) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
                // No descriptor left: the spare one makes room to refuse
                // with, rather than leave the client in the queue.
                close(spare_);
                fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0)
                    refuse(fd);
                spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    poll(nullptr, 0, 10);  // out of memory or buffers: not a busy loop
                break;
            }
            if (connections_.load() >= config_.connectionLimit) {
                refuse(fd);
                continue;
            }
            connections_.fetch_add(1);
            // On failure the daemon has closed the socket and told no one.
            if (MHD_add_connection(daemon_, fd, reinterpret_cast<sockaddr*>(&address), length) != MHD_YES)
                connections_.fetch_sub(1);
        }
    }
}

void Server::refuse(int fd)
{
    if (config_.verbose)
        fprintf(stderr, "zeb-quoted: connection past the connection limit -> 503\n");
    // A fresh socket's buffer takes the answer whole. What has come of the
    // request is read and dropped, so that the close is a clean one and the
    // client reads the answer rather than a reset.
    if (send(fd, busyReply, sizeof busyReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        shutdown(fd, SHUT_WR);
        char drop[4096];
        for (int i = 0; i < 4 && recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0; i++) {
        }
    }
    close(fd);
}

void Server::stop()
{
    if (acceptor_.joinable()) {
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
        }
        acceptor_.join();
    }
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    for (int* fd : {&listen_, &wake_, &spare_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

}  // namespace quoted
