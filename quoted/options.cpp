// The command line of zeb-quoted: options, their checks and the help text.
#include "options.h"

#include "csv_export.h"
#include "market.h"
#include "mqtt_market.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace quoted {

namespace {

// A plain decimal number from 0 to max. out is left alone on failure, and callers that do not want
// 0 refuse it themselves.
bool readUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    // strtoull() would skip leading blanks and take a sign, turning "-1" into a huge number;
    // asking for a digit at the front rules both out.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    // strtoull() sets errno on overflow but does not clear it on success, so an older ERANGE would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // *end is not 0 when something follows the digits, as in "12x". ERANGE has to be tested apart
    // from max: an overflow returns the largest value, which a max of UINT64_MAX, as --seed has,
    // would let through.
    if (*end != 0 || errno == ERANGE || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

// The help text with the two format descriptions put in from the functions that own them, so those
// are not repeated here. The rest is plain text that nothing keeps in step: a new option, another
// default or a changed retry delay in the MQTT feed has to be written here by hand.
std::string usage()
{
    // The std::string around the first literal makes the + signs below join strings; two bare
    // literals or char pointers cannot be added.
    return std::string(
               "Usage: zeb-quoted [OPTION]...\n"
               "The quote service of Zeb: answers GET /d/quotes.csv?s=\"SYM,...\"&f=TAGS with one\n"
               "CSV line per symbol, over HTTP/1.1 with keep-alive. Also serves the finance\n"
               "portal's pages as HTML under /raw (chart: ?dp=page&pg=finance/quote_chart&s=SYM,\n"
               "news: ?dp=news&tn=_SYM, market summary: ?dp=quote&act=3, symbol lookup:\n"
               "?dp=symsearch&action=home) and the maker's page /pdapage.htm, whatever the host.\n"
               "GET /status tells each source's health as JSON.\n"
               "\n"
               "  --listen ADDR         address to listen on (default 127.0.0.1)\n"
               "  --port N              port to listen on; 0 picks a free one (default 0).\n"
               "                        The port in use is printed as the first line of output.\n"
               "  --market sim|FILE     the simulated market (default), or quotes from FILE,\n"
               "                        loaded again whenever FILE is replaced or rewritten\n"
               "  --market-command CMD  quotes from what CMD prints, run at start and then\n"
               "                        every --every seconds (see FEEDING THE SERVICE)\n"
               "                        --market FILE, --market-csv and --market-command may\n"
               "                        each be given more than once: for each symbol the\n"
               "                        first source, in the order given, with a fresh quote\n"
               "                        answers\n"
               "  --market-csv FILE     quotes from a CSV export as people have them, loaded\n"
               "                        again whenever FILE changes\n"
               "  --symbol SYM          the symbol of the --market-csv just before it, for an\n"
               "                        export of one ticker without a symbol column\n"
               "  --market-mqtt mqtt://HOST[:PORT]/PREFIX\n"
               "                        quotes from an MQTT broker's retained messages on\n"
               "                        PREFIX/SYMBOL, one more source in the order given\n"
               "                        (see FEEDING THE SERVICE)\n"
               "  --every SECONDS       seconds between runs of the market command (default 60)\n"
               "  --time-limit SECONDS  how long a run may take before it is killed (default 20)\n"
               "  --stale-after SECONDS answer a quote older than this as N/A (default: never)\n"
               "  --history DIR         record what a fed market served in DIR\n"
               "  --history-days N      days of records kept (default 400)\n"
               "  --history-max-mb N    megabytes the records may take, the oldest days\n"
               "                        dropped first (default 100)\n"
               "  --seed N              seed of the simulated market (default 1)\n"
               "  --time SECONDS        fix the market's clock at SECONDS since 1970 (for tests)\n"
               "  --max-connections N   connections served at once (default 2048); past them a\n"
               "                        connection is answered 503 and closed as soon as it\n"
               "                        comes\n"
               "  --threads N           threads that serve (default: one per core it may use)\n"
               "  --exit-on-stdin-eof   end when standard input is closed\n"
               "  --verbose             log connections, requests and loads on standard error\n"
               "  --help                show this help and end\n"
               "  --version             show the version and end\n"
               "\n"
               "Format tags: s p e r l1 c1 p2 v j1 k j d1 t1 g h n j2 o.\n"
               "\n"
               "Market file format:\n") +
           fileMarketFormat() +
           "\n"
           "FEEDING THE SERVICE\n"
           "The service binds itself to no quote provider: it serves the market that your\n"
           "own source delivers, in the format above, and keeps the last good one when\n"
           "that source fails.\n"
           "  A file: --market FILE. Whatever writes FILE, the service notices a new\n"
           "  version within about a second and answers from it; write it whole and\n"
           "  rename it into place, or rewrite it in one go. A version with a bad line is\n"
           "  refused as a whole (the line is named on standard error; --verbose names\n"
           "  them all) and the last good version stays in use.\n"
           "  A command: --market-command CMD. CMD is split into words as a shell would\n"
           "  split plain words ('...' and \"...\" quote, nothing is expanded) and run\n"
           "  without a shell, with the symbols asked for since its last run as further\n"
           "  arguments (upper case, each once; a symbol asked for the first time is\n"
           "  answered N/A until the next run has fetched it). It reads nothing, prints\n"
           "  quotes in the format above, and its standard error is the service's. The\n"
           "  quotes it prints replace those of the same symbols; the others stay. A run\n"
           "  that fails (exits other than 0) or outlives --time-limit changes nothing;\n"
           "  a bad line it prints is named on standard error and left out.\n"
           "  A broker: --market-mqtt mqtt://HOST[:PORT]/PREFIX (port 1883 when not given).\n"
           "  Each retained message on the topic PREFIX/SYMBOL holds that symbol's line in\n"
           "  the format above, and a new one is served within a second; an empty one\n"
           "  removes the symbol. A message that is not such a line, or whose line names\n"
           "  another symbol than its topic, is named on standard error and ignored. With\n"
           "  the broker gone the last market stays and the service connects again by\n"
           "  itself, waiting 1 s, then twice as long each time up to 30 s, and says so on\n"
           "  standard error and in /status. contrib/mqtt-feed publishes a market file or\n"
           "  a CSV export.\n"
           "  Age: a quote is as old as its DATE and TIME, or else as the version or run\n"
           "  it came in; with --stale-after an older quote is answered N/A.\n"
           "  Several sources: for each symbol the first source in the order given that\n"
           "  holds a quote no older than --stale-after answers. A source whose last\n"
           "  version or run failed keeps its last good quotes, which answer only for\n"
           "  symbols no other source holds fresh, until it loads again.\n"
           "  Caches: every quote answer carries Cache-Control: max-age and an ETag;\n"
           "  If-None-Match with that tag is answered 304.\n"
           "  A CSV export: --market-csv FILE, watched as --market is (the format below).\n"
           "  A row it cannot use is named on standard error and left out; a file that\n"
           "  is no CSV, lacks a date, symbol or price column or has its days first is\n"
           "  refused whole, its line and column named, and the last good version stays.\n"
           "    zeb-quoted --market-csv prices.csv --stale-after 259200\n"
           "  History: --history DIR keeps every version served (see zeb-quoted(1) for\n"
           "  the format), for --history-days and within --history-max-mb; a fed\n"
           "  market's portal pages are drawn from it.\n"
           "\n"
           "CSV export format:\n" +
           std::string(csvExportFormat()) +
           "\n"
           "Ends on SIGINT, SIGTERM or SIGHUP. Exit status: 0 after a clean stop, 1 when the market\n"
           "file or the address cannot be used, 2 on a bad command line.\n";
}

// Ends in a line break, as usage() does, so that both can be printed as they are.
std::string versionText() { return std::string("zeb-quoted ") + ZEB_VERSION + "\n"; }

// Reads the arguments once from left to right, storing values as it goes, and checks combinations
// after the loop, because options may come in any order. args begins with the first option, not
// the program's name. On false, error says why and options may be partly filled. An option given
// twice keeps its last value, except those that add a source, which add up.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    // The names of the numeric options seen. Their fields in options cannot tell a value that was
    // given from a default, and the checks at the end need to know.
    std::vector<std::string> given;
    bool sim = false;
    for (size_t i = 0; i < args.size(); i++) {
        std::string name = args[i];
        // Optional rather than an empty string, so that "--listen=" (a value, but empty) is told
        // from "--listen" (the value is the next argument).
        std::optional<std::string> inlineValue;
        // Split at the first "=", so a value may hold more of them: "--market-command=get a=b"
        // gives the name --market-command and the value "get a=b".
        size_t eq = name.find('=');
        // An argument that does not begin with "--" is not split, so "-h=1" stays whole and ends
        // as an unknown option.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Takes the value after the "=" or else the next argument, moving i past it so that the
        // loop does not read it as an option. The next argument is taken whatever it looks like:
        // "--listen --port" makes "--port" the address.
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
        // For options that are on or off: "--verbose=no" is refused, not quietly taken as on.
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
        } else if (name == "--version") {
            if (!flag(options.version))
                return false;
        } else if (name == "--market-command" || name == "--market-csv") {
            if (!value(v))
                return false;
            // Blanks alone count as nothing, for a command because it would have no word to run. A
            // value with other characters is stored as given, blanks included.
            if (v.find_first_not_of(" \t\n") == std::string::npos) {
                error = name + (name == "--market-csv" ? " wants a file" : " wants a command");
                return false;
            }
            // Added in the order of the command line, which is the order in which sources are
            // preferred. The empty third field is the symbol, which a --symbol after it may fill.
            options.sources.push_back({name, v, ""});
        } else if (name == "--market-mqtt") {
            if (!value(v))
                return false;
            // Parsed to find a bad address while the command line is being read; the result is
            // dropped and the text itself is stored as the source.
            MqttAddress address;
            if (!parseMqttUrl(v, address, error)) {
                // parseMqttUrl() names the address but not the option, so that is put in front.
                error = "--market-mqtt: " + error;
                return false;
            }
            options.sources.push_back({name, v, ""});
        } else if (name == "--symbol") {
            if (!value(v))
                return false;
            // Looks at the last source added, so options that add none may stand between the two.
            // "--market-csv a.csv --market b --symbol X" is refused because the last source is b,
            // and a second --symbol for the same file because its symbol is already set.
            if (options.sources.empty() || options.sources.back().option != "--market-csv" ||
                !options.sources.back().symbol.empty()) {
                error = "--symbol names the symbol of the --market-csv file just before it";
                return false;
            }
            // From 1 to 32 characters, without the blanks, commas and quotes that would clash with
            // a list of symbols or a CSV field. Letter case is kept as given.
            if (v.empty() || v.size() > 32 || v.find_first_of(" \t\",'") != std::string::npos) {
                error = "--symbol wants a symbol, such as MSFT or RY.TO, not \"" + v + "\"";
                return false;
            }
            options.sources.back().symbol = v;
        } else if (name == "--every" || name == "--time-limit" || name == "--stale-after" ||
                   name == "--max-connections" || name == "--threads" || name == "--history-days" ||
                   name == "--history-max-mb") {
            if (!value(v))
                return false;
            // Chooses the wording of the error message and nothing else.
            const bool count = name == "--max-connections" || name == "--threads" || name == "--history-max-mb";
            // The last arm serves the three options in seconds: 31536000 s are 365 days of 86400
            // s. Each limit fits an unsigned, which the cast below relies on.
            const uint64_t max = name == "--threads"           ? 1024
                                 : name == "--max-connections" ? 100000
                                 : name == "--history-days"    ? 36500
                                 : name == "--history-max-mb"  ? 1000000
                                                               : 31536000;
            // 0 is refused for all of these; whoever wants no age limit leaves --stale-after out.
            if (!readUnsigned(v, max, n) || n == 0) {
                error = name + " wants " +
                        (count                      ? "a number"
                         : name == "--history-days" ? "days"
                                                    : "seconds") +
                        " from 1 to " + std::to_string(max) + ", not \"" + v + "\"";
                return false;
            }
            // The last arm stands for --max-connections. An option added to the condition of this
            // branch needs an arm here and above; without them it would be limited as seconds and
            // stored in maxConnections.
            unsigned* slot = name == "--every"            ? &options.every
                             : name == "--time-limit"     ? &options.timeLimit
                             : name == "--stale-after"    ? &options.staleAfter
                             : name == "--threads"        ? &options.threads
                             : name == "--history-days"   ? &options.historyDays
                             : name == "--history-max-mb" ? &options.historyMaxMb
                                                          : &options.maxConnections;
            *slot = unsigned(n);
            // Noted after the value has passed, for has() below.
            given.push_back(name);
        } else if (name == "--listen") {
            if (!value(v))
                return false;
            // Whether the address can be used is not tested here, just that there is one.
            if (v.empty()) {
                error = "--listen needs an address";
                return false;
            }
            options.listen = v;
        } else if (name == "--port") {
            if (!value(v))
                return false;
            // Unlike the counts above, 0 is valid here and asks for a free port. The limit makes
            // the cast to uint16_t exact.
            if (!readUnsigned(v, 65535, n)) {
                error = "--port wants a number from 0 to 65535, not \"" + v + "\"";
                return false;
            }
            options.port = uint16_t(n);
        } else if (name == "--seed") {
            if (!value(v))
                return false;
            // The whole 64-bit range is allowed, so a number too large is caught by the overflow
            // test in readUnsigned() and not by its max.
            if (!readUnsigned(v, UINT64_MAX, n)) {
                error = "--seed wants a non-negative whole number, not \"" + v + "\"";
                return false;
            }
            options.seed = n;
        } else if (name == "--time") {
            if (!value(v))
                return false;
            // 0 is accepted and fixes the clock at the beginning of 1970.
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
            // Just the exact word "sim" means the simulated market; a file of that name can be
            // given as "./sim". It adds no source but is remembered, since a source that conflicts
            // with it may still follow.
            if (v == "sim")
                sim = true;
            else
                options.sources.push_back({name, v, ""});
        } else if (name == "--history") {
            if (!value(v))
                return false;
            // An empty directory name has to be refused because the checks below read an empty
            // options.history as the option not being given.
            if (v.empty()) {
                error = "--history wants a directory";
                return false;
            }
            options.history = v;
        } else {
            // Quotes the argument as typed, with its "=value" if any; i has not moved, as no value
            // was taken. A word without dashes ends here too.
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
    }
    // Compares the text, not the pointers, since the elements of given are std::string.
    auto has = [&](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
    // True when at least one source was given by that option, wherever it stood on the command
    // line.
    auto fed = [&](const char* option) {
        return std::any_of(options.sources.begin(), options.sources.end(),
                           [&](const SourceOption& s) { return s.option == option; });
    };
    // A lone "--market sim" leaves the list of sources empty, the same as giving no market option
    // at all, so the simulated market is what an empty list means from here on.
    if (sim && !options.sources.empty()) {
        error = "--market sim is the simulated market alone; it takes no other source";
        return false;
    }
    // Both settings concern the runs of a command and would do nothing without one. Since given
    // holds what was typed, their defaults do not set this off.
    for (const char* name : {"--every", "--time-limit"}) {
        if (has(name) && !fed("--market-command")) {
            error = std::string(name) + " goes with --market-command";
            return false;
        }
    }
    // Limits on the records make no sense when none are kept. --history may stand after them on
    // the command line, which is why this waits until the loop is done.
    for (const char* name : {"--history-days", "--history-max-mb"}) {
        if (has(name) && options.history.empty()) {
            error = std::string(name) + " goes with --history";
            return false;
        }
    }
    // No sources means the simulated market, whose quotes can be computed again for a given seed
    // and moment and so need no record.
    if (!options.history.empty() && options.sources.empty()) {
        error =
            "--history records a fed market (--market FILE, --market-csv or --market-command); the simulated "
            "market needs none";
        return false;
    }
    return true;
}

}  // namespace quoted
