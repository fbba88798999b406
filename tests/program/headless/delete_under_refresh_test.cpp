// Delete asks first; a refresh tick while the question is open puts a sorted
// list back in table order, and the row deleted must still be the one the
// user picked.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace zebtest;

namespace {

struct Market {
    std::string path;
    Market()
    {
        char name[] = "/tmp/zeb-delete-market-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
        std::ofstream(path) << "MSFT,Microsoft Corp,20.00,19.50\nRY.TO,Royal Bank Canada,99.00,98.00\n";
    }
    ~Market() { unlink(path.c_str()); }
};

std::vector<std::string> Symbols(Zeb& z)
{
    ListSnapshot list = z.list();
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), "Symbol"));
    return out;
}

TEST(DeleteUnderRefresh, DeletesThePickedRowInBothViews)
{
    struct Case {
        const char* name;
        int view;                 // command that shows the view
        const char* sortedFirst;  // the row picked: first after sorting by Symbol descending
        const char* file;
        const char* gone;
        const char* kept;
    };
    const Case cases[] = {
        {"quote view", 40028, "RY", kQuoteFile, "RY,", "MSFT,"},
        {"portfolio view", 40029, "ZZZ", kPortfolioFile, "ZZZ,", "MSFT,"},
    };
    for (const Case& c : cases) {
        Market market;
        QuotedProcess service;
        ASSERT_TRUE(service.start({"--port", "0", "--market", market.path})) << c.name;
        StartedDevice device;
        writeFile(device.path(kQuoteFile),
                  utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"12") + Quote(u"RY", u"T", u"99")));
        writeFile(device.path(kPortfolioFile),
                  utf16le(u"\uFEFFRetire,MSFT,U,*,*,10,10,5,12/1/06#Retire,ZZZ,U,*,*,3,1,2,1/15/07#"));
        Options o = device.options();
        o.quoteServer = "127.0.0.1:" + std::to_string(service.port());
        Zeb z(o);
        z.command(c.view);
        // A refresh every minute.
        z.command(40024);
        z.type("1");
        z.key("Enter");
        // Sort by Symbol, descending, and pick the first row.
        z.key(c.view == 40028 ? "F2 Enter Esc" : "F2 Right Enter Esc");
        ASSERT_EQ(Symbols(z).front(), c.sortedFirst) << c.name;
        z.key("Home Enter Esc");
        z.answer({"hold"});
        z.command(40018);
        // The tick refreshes under the question and restores table order.
        z.advance(60000);
        ASSERT_NE(Symbols(z).front(), c.sortedFirst) << c.name << ": the refresh did not reorder the list";
        z.key("Enter");
        std::string file = device.text(c.file);
        EXPECT_EQ(file.find(c.gone), std::string::npos) << c.name << ": " << file;
        EXPECT_NE(file.find(c.kept), std::string::npos) << c.name << ": " << file;
        Quit(z);
    }
}

}  // namespace
