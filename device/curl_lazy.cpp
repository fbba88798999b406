// libcurl loaded on first use. Linking it pulls in some thirty libraries
// (TLS, Kerberos, LDAP, ...) that the loader would map before the first
// frame; zeb only needs them at its first request. This file defines the
// libcurl calls the device makes and forwards each to the library, opened
// with dlopen the first time one is made. Only the zeb executable links
// it; tests link libcurl itself.
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace {

void* library()
{
    static void* handle = [] {
        void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            h = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        return h;
    }();
    return handle;
}

// The library's own definition of name; null when the library or the
// call is missing, which each forwarder turns into that call's failure.
template <typename F>
F resolve(const char* name)
{
    void* h = library();
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

#define FORWARD(name) static auto real = resolve<decltype(&::name)>(#name)

// A variadic call's single argument: every option value of these calls
// (long, curl_off_t, a pointer or a function pointer) is passed in one
// integer register or stack slot on the platforms zeb runs on.
static_assert(sizeof(void*) == sizeof(long) && sizeof(curl_off_t) == sizeof(void*));

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    FORWARD(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    FORWARD(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    FORWARD(curl_easy_cleanup);
    if (real)
        real(curl);
}

void curl_easy_reset(CURL* curl)
{
    FORWARD(curl_easy_reset);
    if (real)
        real(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    FORWARD(curl_easy_setopt);
    va_list ap;
    va_start(ap, option);
    void* value = va_arg(ap, void*);
    va_end(ap);
    return real ? real(curl, option, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    FORWARD(curl_easy_getinfo);
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return real ? real(curl, info, out) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* curl)
{
    FORWARD(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* curl, int bitmask)
{
    FORWARD(curl_easy_pause);
    return real ? real(curl, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    FORWARD(curl_easy_strerror);
    return real ? real(code) : "the network library (libcurl) could not be loaded";
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    FORWARD(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list)
{
    FORWARD(curl_slist_free_all);
    if (real)
        real(list);
}

CURLM* curl_multi_init(void)
{
    FORWARD(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    FORWARD(curl_multi_add_handle);
    return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    FORWARD(curl_multi_remove_handle);
    return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    FORWARD(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    FORWARD(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wait(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    FORWARD(curl_multi_wait);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    FORWARD(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_fdset(CURLM* multi, fd_set* read, fd_set* write, fd_set* except, int* maxFd)
{
    FORWARD(curl_multi_fdset);
    return real ? real(multi, read, write, except, maxFd) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* timeoutMs)
{
    FORWARD(curl_multi_timeout);
    return real ? real(multi, timeoutMs) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    FORWARD(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...)
{
    FORWARD(curl_multi_setopt);
    va_list ap;
    va_start(ap, option);
    void* value = va_arg(ap, void*);
    va_end(ap);
    return real ? real(multi, option, value) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code)
{
    FORWARD(curl_multi_strerror);
    return real ? real(code) : "the network library (libcurl) could not be loaded";
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    FORWARD(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
