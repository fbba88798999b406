// The quote service's HTTP side: libmicrohttpd's daemon with a pool of
// threads, feeding each request's raw target to respond(). Keep-alive, the
// per-connection memory limit and the idle time-out are the daemon's; the
// connection cap is ours, so that a client past it is answered at once
// instead of waiting in the listen queue.
#include "server.h"

#include "service.h"

#include <microhttpd.h>

#include <netdb.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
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

// The socket context of a connection that came past the cap.
char overLimit;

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

    static void connection(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code)
    {
        auto* server = static_cast<Server*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            if (server->connections_.fetch_add(1) + 1 > server->config_.connectionLimit) {
                *context = &overLimit;
                MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, server->config_.overLimitTimeout);
            }
        } else {
            server->connections_.fetch_sub(1);
        }
        if (server->config_.verbose)
            fprintf(stderr, "zeb-quoted: connection %s\n", code == MHD_CONNECTION_NOTIFY_STARTED ? "opened" : "closed");
    }

    // Far past the cap a connection is closed as soon as it is accepted,
    // which bounds what a flood of idle connections can hold.
    static MHD_Result accept(void* cls, const sockaddr*, socklen_t)
    {
        auto* server = static_cast<Server*>(cls);
        return server->connections_.load() >= server->refuseAt_ ? MHD_NO : MHD_YES;
    }

    // At once, with no body: the handheld parses whatever body comes, and
    // an empty one updates nothing.
    static MHD_Result busy(MHD_Connection* connection)
    {
        MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (response == nullptr)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, "1");
        MHD_Result result = MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, response);
        MHD_destroy_response(response);
        return result;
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

        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info != nullptr && info->socket_context == &overLimit) {
            if (server->config_.verbose)
                fprintf(stderr, "zeb-quoted: %s past the connection limit -> 503\n", method);
            return busy(connection);
        }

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
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool ipv6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    if (config_.threads == 0)
        config_.threads = usableCores();
    // Descriptors: some are kept for files and the market command; the
    // daemon may take all the others, and we close new connections well
    // before it runs out, so it never stops accepting.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const unsigned budget = files.rlim_cur > 192 ? unsigned(std::min<rlim_t>(files.rlim_cur, 1u << 20) - 64) : 128;
    refuseAt_ = std::min(2 * config_.connectionLimit, budget - budget / 8);
    config_.connectionLimit = std::min(config_.connectionLimit, refuseAt_);

    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    const unsigned pool = config_.threads > 1 ? config_.threads : 0;
    daemon_ = MHD_start_daemon(
        flags, config.port, &Handlers::accept, this, &Handlers::access, this, MHD_OPTION_EXTERNAL_LOGGER,
        &Handlers::logger, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
        MHD_OPTION_THREAD_POOL_SIZE, pool, MHD_OPTION_CONNECTION_LIMIT, budget, MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, config.connectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, config.idleTimeout,
        MHD_OPTION_URI_LOG_CALLBACK, &Handlers::uriLog, this, MHD_OPTION_NOTIFY_COMPLETED, &Handlers::completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Handlers::connection, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        std::lock_guard<std::mutex> lock(logMutex_);
        error = "cannot listen on " + config.listen + " port " + service +
                (lastLog_.empty() ? std::string() : ": " + lastLog_);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : config.port;
    return true;
}

void Server::stop()
{
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

}  // namespace quoted
