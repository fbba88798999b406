// The command line of zeb-quoted: options, their checks and the help text.
#include "options.h"

#include "market.h"

#include <cerrno>
#include <cstdlib>

namespace quoted {

namespace {

bool readUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != 0 || errno == ERANGE || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

std::string usage()
{
    return std::string(
               "Usage: zeb-quoted [OPTION]...\n"
               "The quote service of Zeb: answers GET /d/quotes.csv?s=\"SYM,...\"&f=TAGS with one\n"
               "CSV line per symbol, over HTTP/1.1 with keep-alive. Also serves the finance\n"
               "portal's pages as HTML under /raw (chart: ?dp=page&pg=finance/quote_chart&s=SYM,\n"
               "news: ?dp=news&tn=_SYM, market summary: ?dp=quote&act=3, symbol lookup:\n"
               "?dp=symsearch&action=home) and the maker's page /pdapage.htm, whatever the host.\n"
               "\n"
               "  --listen ADDR         address to listen on (default 127.0.0.1)\n"
               "  --port N              port to listen on; 0 picks a free one (default 0).\n"
               "                        The port in use is printed as the first line of output.\n"
               "  --market sim|FILE     the simulated market (default), or quotes from FILE\n"
               "  --seed N              seed of the simulated market (default 1)\n"
               "  --time SECONDS        fix the market's clock at SECONDS since 1970 (for tests)\n"
               "  --exit-on-stdin-eof   end when standard input is closed\n"
               "  --verbose             log connections and requests on standard error\n"
               "  --help                show this help and end\n"
               "  --version             show the version and end\n"
               "\n"
               "Format tags: s p e r l1 c1 p2 v j1 k j d1 t1 g h n j2 o.\n"
               "\n"
               "Market file format:\n") +
           fileMarketFormat() +
           "\n"
           "Ends on SIGINT, SIGTERM or SIGHUP. Exit status: 0 after a clean stop, 1 when the market\n"
           "file or the address cannot be used, 2 on a bad command line.\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); i++) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            out = true;
            return true;
        };

        std::string v;
        uint64_t n = 0;
        if (name == "--help" || name == "-h") {
            if (!flag(options.help))
                return false;
        } else if (name == "--version") {
            if (!flag(options.version))
                return false;
        } else if (name == "--exit-on-stdin-eof") {
            if (!flag(options.exitOnStdinEof))
                return false;
        } else if (name == "--verbose") {
            if (!flag(options.verbose))
                return false;
        } else if (name == "--listen") {
            if (!value(v))
                return false;
            if (v.empty()) {
                error = "--listen needs an address";
                return false;
            }
            options.listen = v;
        } else if (name == "--port") {
            if (!value(v))
                return false;
            if (!readUnsigned(v, 65535, n)) {
                error = "--port wants a number from 0 to 65535, not \"" + v + "\"";
                return false;
            }
            options.port = uint16_t(n);
        } else if (name == "--seed") {
            if (!value(v))
                return false;
            if (!readUnsigned(v, UINT64_MAX, n)) {
                error = "--seed wants a non-negative whole number, not \"" + v + "\"";
                return false;
            }
            options.seed = n;
        } else if (name == "--time") {
            if (!value(v))
                return false;
            if (!readUnsigned(v, 253402300799ull, n)) {
                error = "--time wants seconds since 1970, not \"" + v + "\"";
                return false;
            }
            options.fixedTime = time_t(n);
        } else if (name == "--market") {
            if (!value(v))
                return false;
            if (v.empty()) {
                error = "--market wants \"sim\" or a file";
                return false;
            }
            options.market = v;
        } else {
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace quoted
