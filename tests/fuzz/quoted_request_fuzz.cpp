// Fuzz entry for the quote service's request handling: any bytes as a
// request target. The answer must be one of the service's statuses; a
// quote or error answer ends with CR LF and stays single-byte printable
// text, the status answer is printable JSON ended by a line feed, and a
// page keeps the markup rules, so nothing in the target can reach it
// unescaped.
#include "html_check.h"
#include "market.h"
#include "service.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<quoted::Market> market = quoted::makeSimMarket(1);
    if (size == 0)
        return 0;
    // The first byte picks the method and whether a body came along.
    static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    const char* method = kMethods[data[0] & 3];
    const bool body = (data[0] & 4) != 0;
    std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);

    quoted::Response r = quoted::respond(*market, method, target, body, 1732190400);
    switch (r.status) {
    case 200:
    case 400:
    case 404:
    case 405:
    case 414: break;
    default: abort();
    }
    if (r.contentType.rfind("text/html", 0) == 0) {
        std::string broken = htmlcheck::check(r.body);
        if (!broken.empty()) {
            fprintf(stderr, "page breaks the markup rules: %s\n", broken.c_str());
            abort();
        }
        return 0;
    }
    if (r.contentType.rfind("application/json", 0) == 0) {
        if (r.body.empty() || r.body.back() != '\n')
            abort();
        for (unsigned char c : r.body)
            if ((c < 0x20 || c > 0x7E) && c != '\n')
                abort();
        return 0;
    }
    if (r.body.size() < 2 || r.body.compare(r.body.size() - 2, 2, "\r\n") != 0)
        abort();
    for (unsigned char c : r.body)
        if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n')
            abort();
    return 0;
}
