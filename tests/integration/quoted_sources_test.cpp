// zeb-quoted with several sources at once, on real files and a real
// market command: symbols handed from source to source and back as quotes
// age and sources fail and recover, what /status says of them, and the
// cache headers of every quote answer.
#include "quoted_http.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

using namespace quotedtest;
using zebtest::readFile;
using zebtest::TempDir;
using zebtest::writeFile;

namespace {

const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

class QuotedSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // Written whole and renamed into place, as a careful producer does.
    void replace(const std::string& name, const std::string& text)
    {
        writeFile(path(name) + ".new", text);
        ASSERT_EQ(rename((path(name) + ".new").c_str(), path(name).c_str()), 0);
    }
    // A market command that prints what the file "prints" holds, or fails
    // while the file "fail" exists.
    std::string script()
    {
        const std::string p = path("feed.sh");
        writeFile(p, "#!/bin/sh\n[ -e '" + path("fail") + "' ] && { echo provider down >&2; exit 1; }\ncat '" +
                         path("prints") + "'\n");
        chmod(p.c_str(), 0700);
        return p;
    }
    TempDir dir{"sources"};
};

TEST_F(QuotedSources, SymbolsHandedOverAndBack)
{
    // The command comes first, then two files; quotes older than an hour
    // are stale. The clock stands at noon.
    writeFile(path("prints"), "GE,General Electric,50.00\n");
    replace("a.txt",
            "MSFT,Microsoft,10.00,,,,,,,,,2024-11-21,10:00\n"  // two hours old: stale
            "IBM,IBM,20.00,,,,,,,,,2024-11-21,11:30\n");
    replace("b.txt", "MSFT,Microsoft,11.00\nKO,Coca-Cola,30.00\nGE,General Electric,40.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--time", std::to_string(kNoon), "--stale-after", "3600",
                         "--market-command", script(), "--every", "1", "--market", path("a.txt"), "--market",
                         path("b.txt")}));
    const std::string all = "MSFT,IBM,KO,GE,XX";
    EXPECT_TRUE(WaitForFields(p, all, "11.00|20.00|30.00|50.00|N/A", 3000)) << Fields(p, all);

    // A fresh quote in the first file takes MSFT back from the second.
    replace("a.txt", "MSFT,Microsoft,10.00,,,,,,,,,2024-11-21,11:50\nIBM,IBM,20.00,,,,,,,,,2024-11-21,11:30\n");
    EXPECT_TRUE(WaitForFields(p, all, "10.00|20.00|30.00|50.00|N/A", 3000)) << Fields(p, all);

    // The first file broken: its fresh MSFT yields to the second file's,
    // its IBM, which no one else has, still answers.
    ErrorWatch err(p);
    replace("a.txt", "MSFT,Microsoft,abc\n");
    EXPECT_TRUE(err.waitFor("LAST is not a number")) << err.text();
    EXPECT_TRUE(WaitForFields(p, all, "11.00|20.00|30.00|50.00|N/A", 3000)) << Fields(p, all);

    // The command failing hands GE to the second file, and takes it back
    // when it works again.
    writeFile(path("fail"), "");
    EXPECT_TRUE(WaitForFields(p, "GE", "40.00", 4000)) << Fields(p, "GE");
    unlink(path("fail").c_str());
    EXPECT_TRUE(WaitForFields(p, "GE", "50.00", 4000)) << Fields(p, "GE");

    // Both files failing: the first in order that holds a fresh quote.
    ASSERT_EQ(unlink(path("b.txt").c_str()), 0);
    EXPECT_TRUE(err.waitFor("b.txt: cannot be read")) << err.text();
    EXPECT_TRUE(WaitForFields(p, all, "10.00|20.00|30.00|50.00|N/A", 3000)) << Fields(p, all);

    // The first file mended takes everything it holds back.
    replace("a.txt", "MSFT,Microsoft,12.00\nKO,Coca-Cola,31.00\n");
    EXPECT_TRUE(WaitForFields(p, all, "12.00|N/A|31.00|50.00|N/A", 3000)) << Fields(p, all);
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, StatusTellsEverySource)
{
    writeFile(path("prints"), "GE,General Electric,50.00\n");
    writeFile(path("fail"), "");
    replace("a.txt", "MSFT,Microsoft,10.00\nIBM,IBM,20.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--time", std::to_string(kNoon), "--market", path("a.txt"),
                         "--market-command", script(), "--every", "1"}));
    ErrorWatch err(p);
    EXPECT_TRUE(err.waitFor("exited with status 1")) << err.text();
    replace("a.txt", "MSFT,Microsoft,oops\n");
    EXPECT_TRUE(err.waitFor("LAST is not a number")) << err.text();

    const Answer a = Ask(p, "/status");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.at("content-type"), "application/json");
    const std::string& s = a.body;
    const std::string at = "\"2024-11-21T12:00:00Z\"";
    const std::string fragments[] = {
        "{\"market\":\"fed\",",
        "\"lastLoad\":" + at + ",\"lastLoadAge\":0,\"age\":0,",
        "{\"name\":\"market file " + path("a.txt") + "\",\"kind\":\"file\",\"state\":\"failing\",\"lastLoad\":" + at +
            ",\"lastLoadAge\":0,\"lastFailure\":" + at + ",\"lastFailureAge\":0,\"failure\":\"not loaded\"",
        "\"symbols\":[\"IBM\",\"MSFT\"]}",
        "{\"name\":\"market command " + path("feed.sh") +
            "\",\"kind\":\"command\",\"state\":\"failing\",\"lastLoad\":null,\"lastLoadAge\":null,\"lastFailure\":" +
            at + ",\"lastFailureAge\":0,\"failure\":\"exited with status 1\"",
        "\"symbols\":[]}",
    };
    for (const std::string& f : fragments)
        EXPECT_NE(s.find(f), std::string::npos) << f << "\n" << s;

    // The command mended: it holds its symbols and says so.
    writeFile(path("prints"), "GE,General Electric,50.00\nKO,Coca-Cola,30.00\n");
    unlink(path("fail").c_str());
    EXPECT_TRUE(WaitForFields(p, "GE", "50.00", 4000));
    const std::string mended = Ask(p, "/status").body;
    EXPECT_TRUE(std::regex_search(mended, std::regex("\"kind\":\"command\",\"state\":\"ok\",[^]*"
                                                     "\"failure\":\"exited with status 1\",\"loads\":1,"
                                                     "\"failures\":[1-9][0-9]*,\"symbols\":\\[\"GE\",\"KO\"\\]")))
        << mended;

    // The simulated market has no sources to tell.
    QuotedProcess sim;
    ASSERT_TRUE(sim.start({"--port", "0"}));
    EXPECT_EQ(Ask(sim, "/status").body.rfind("{\"market\":\"simulated\",", 0), 0u);
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, CacheHeadersAndNotModified)
{
    const std::string quotes = "/d/quotes.csv?s=MSFT,IBM&f=sl1";
    // max-age for each kind of market: the seconds to the next minute, 1
    // for a file, to the next run for a command, never past the moment a
    // quote turns stale.
    writeFile(path("market.txt"), "MSFT,Microsoft,10.00\nIBM,IBM,20.00\n");
    writeFile(path("prints"), "MSFT,Microsoft,10.00\nIBM,IBM,20.00,,,,,,,,,2024-11-21,11:00\n");
    const struct {
        std::vector<std::string> args;
        int low, high;  // max-age within
    } kinds[] = {
        {{"--time", std::to_string(kNoon + 45)}, 15, 15},
        {{"--market", path("market.txt")}, 1, 1},
        {{"--market-command", script(), "--every", "300"}, 290, 300},
        {{"--time", std::to_string(kNoon), "--market-command", script(), "--every", "300", "--stale-after", "3700"},
         101, 101},
    };
    for (const auto& k : kinds) {
        std::string shown;
        for (const std::string& a : k.args)
            shown += a + " ";
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        QuotedProcess p;
        ASSERT_TRUE(p.start(args)) << shown;
        if (k.args[0] != "--time" || k.args.size() > 2) {
            ASSERT_TRUE(WaitForFields(p, "MSFT", "10.00", 3000)) << shown;
        }
        const Answer a = Ask(p, quotes);
        ASSERT_EQ(a.status, 200) << shown;
        const std::string cache = a.headers.count("cache-control") ? a.headers.at("cache-control") : "";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(cache, m, std::regex("max-age=(\\d+)"))) << shown << cache;
        EXPECT_GE(std::stoi(m[1]), k.low) << shown << cache;
        EXPECT_LE(std::stoi(m[1]), k.high) << shown << cache;
        EXPECT_EQ(p.stop(), 0);
    }

    // The tag: the same for the same request of the same version, another
    // for another request; If-None-Match with it gets 304 and no body.
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path("market.txt")}));
    const Answer first = Ask(p, quotes);
    ASSERT_TRUE(first.headers.count("etag")) << first.body;
    const std::string tag = first.headers.at("etag");
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]+-[0-9a-f]+\""))) << tag;
    EXPECT_EQ(Ask(p, quotes).headers.at("etag"), tag);
    EXPECT_NE(Ask(p, "/d/quotes.csv?s=MSFT&f=sl1").headers.at("etag"), tag);
    const struct {
        std::string header;
        long status;
    } asks[] = {
        {"If-None-Match: " + tag, 304},
        {"If-None-Match: W/" + tag, 304},
        {"If-None-Match: \"other\", " + tag, 304},
        {"If-None-Match: *", 304},
        {"If-None-Match: \"other\"", 200},
        {"X-Nothing: 1", 200},
    };
    for (const auto& a : asks) {
        const Answer r = Ask(p, quotes, {a.header});
        EXPECT_EQ(r.status, a.status) << a.header;
        EXPECT_EQ(r.body.empty(), a.status == 304) << a.header;
        EXPECT_EQ(r.headers.count("etag") ? r.headers.at("etag") : "", tag) << a.header;
        EXPECT_EQ(r.headers.count("cache-control") ? r.headers.at("cache-control") : "", "max-age=1") << a.header;
    }

    // A new version of the market answers afresh, under a new tag.
    writeFile(path("market.txt"), "MSFT,Microsoft,11.00\nIBM,IBM,20.00\n");
    ASSERT_TRUE(WaitForFields(p, "MSFT", "11.00", 3000));
    const Answer changed = Ask(p, quotes, {"If-None-Match: " + tag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(Joined(changed.body), "\"MSFT\",11.00|\"IBM\",20.00");
    EXPECT_NE(changed.headers.at("etag"), tag);

    // Pages and errors are not kept.
    EXPECT_EQ(Ask(p, "/d/quotes.csv?f=sl1").headers.at("cache-control"), "no-cache");
    EXPECT_EQ(Ask(p, "/raw?dp=quote&act=3").headers.at("cache-control"), "no-cache");
    EXPECT_EQ(p.stop(), 0);
}

}  // namespace
