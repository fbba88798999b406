// The documents say the same as each other and as the program: the key
// table of the README, of zeb(1), of the help file and of the key list F1
// shows, word for word once their markup is gone; the environment
// variables of `zeb --help`, zeb(1) and the README; and one default
// browser, the one the device tries.
#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Reads a file of the source tree whole, given its path from the root. A missing or empty file
// fails the test here with its path, but the caller still gets an empty string and carries on.
std::string source(const std::string& path)
{
    std::ifstream in(std::string(ZEB_TEST_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << path;
    return s.str();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would not end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Runs of blanks as one space, none at the ends; the place's name in
// lower case.
std::string squeeze(const std::string& s)
{
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            // A blank is written only after some text and never after another blank, which drops
            // leading blanks and leaves at most one at the end for the loop below.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string lower(std::string s)
{
    // Changes ASCII letters only; the bytes of multi-byte UTF-8 characters pass through as they
    // are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// The lines of a text from the one starting with `from` up to the first
// starting with `to` (not included).
std::vector<std::string> linesBetween(const std::string& text, const std::string& from, const std::string& to)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line.rfind(from, 0) == 0;
            // The starting line is skipped before `to` is looked at. Otherwise ".SH KEYS" would
            // itself match the end mark ".SH " and the section would come out empty.
            continue;
        }
        // An empty `to` means the rest of the text; the callers then stop by themselves where the
        // table ends.
        if (!to.empty() && line.rfind(to, 0) == 0)
            break;
        out.push_back(line);
    }
    return out;
}

Rows readmeKeys(const std::string& readme)
{
    Rows rows;
    std::vector<std::string> lines = linesBetween(readme, "| where | keys |", "");
    // The first cell ends at the first " | ", and the second takes everything up to the closing
    // bar, so the keys may contain a bar themselves.
    std::regex row(R"(^\| (.+?) \| (.+) \|$)");
    for (size_t i = 1; i < lines.size() && lines[i].rfind("|", 0) == 0; i++) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        rows.push_back({lower(m[1]), squeeze(replaceAll(m[2], "`", ""))});
    }
    return rows;
}

// roff text as read: escapes for a minus, a backslash and the glyphs the
// pages use.
std::string roffText(std::string s)
{
    // The minus goes before the backslash: with `\e` replaced first, the source `\e-` would become
    // `\-` and then lose its backslash.
    s = replaceAll(s, "\\-", "-");
    s = replaceAll(s, "\\e", "\\");
    s = replaceAll(s, "\\[u25C0]", "\u25C0");
    s = replaceAll(s, "\\[u25B6]", "\u25B6");
    s = replaceAll(s, "\\[u2026]", "\u2026");
    s = replaceAll(s, "\\(aq", "'");
    return s;
}

// Each entry is a .TP line, a .B line with the place, and then text up to the next line that
// starts with a dot.
Rows manKeys(const std::string& page)
{
    Rows rows;
    std::vector<std::string> lines = linesBetween(page, ".SH KEYS", ".SH ");
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] != ".TP")
            continue;
        EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].rfind(".B ", 0) == 0) << "a tag after .TP";
        std::string where = lower(lines[i + 1].substr(3)), text;
        for (i += 2; i < lines.size() && lines[i].rfind(".", 0) != 0; i++)
            text += lines[i] + "\n";
        // Steps back onto the last text line, because the outer loop's increment would otherwise
        // jump over the .TP that ended this entry.
        i--;
        rows.push_back({where, squeeze(roffText(text))});
    }
    return rows;
}

std::string htmlText(const std::string& s)
{
    // Tags go first, while a literal "<" is still written as an entity and cannot be taken for
    // one. The ampersand is decoded last, so "&amp;lt;" reads as "&lt;" and not as "<".
    std::string out = std::regex_replace(s, std::regex("<[^>]*>"), "");
    out = replaceAll(out, "&gt;", ">");
    out = replaceAll(out, "&lt;", "<");
    out = replaceAll(out, "&quot;", "\"");
    return replaceAll(out, "&amp;", "&");
}

Rows helpKeys(const std::string& help)
{
    Rows rows;
    size_t start = help.find("<tr><th>Where</th><th>Keys</th></tr>");
    EXPECT_NE(start, std::string::npos);
    // Cut to this one table, so that rows of later tables in the help file are not picked up.
    std::string table = help.substr(start, help.find("</table>", start) - start);
    // `[\s\S]` is used because a dot does not match a line break and a keys cell may span lines.
    // The match is lazy, so it ends at its own row's closing tags.
    std::regex row(R"(<tr><td>([^<]*)</td><td>([\s\S]*?)</td></tr>)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back({lower((*it)[1]), squeeze(htmlText((*it)[2]))});
    return rows;
}

Rows deviceKeys()
{
    Rows rows;
    // The place is taken as it stands, not lowered as for the documents, so the device's table has
    // to hold it in lower case.
    for (const dev::KeyRow& r : dev::keyRows())
        rows.push_back({r.where, squeeze(r.keys)});
    return rows;
}

// The row count is fatal because the loop indexes both lists by it. The assertion leaves only this
// function, so the caller still goes on to the next document.
void expectSameRows(const Rows& want, const Rows& got, const std::string& what)
{
    ASSERT_EQ(want.size(), got.size()) << what << " has another number of rows than the README";
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].first, want[i].first) << what << ", row " << i;
        EXPECT_EQ(got[i].second, want[i].second) << what << ", row \"" << want[i].first << "\"";
    }
}

TEST(DocsAgree, TheKeyTablesOfTheReadmeTheManualPageTheHelpFileAndTheKeyList)
{
    Rows readme = readmeKeys(source("README.md"));
    // Guards against a table that was not found: two empty lists would otherwise count as
    // agreeing.
    ASSERT_GE(readme.size(), 8u);
    // Every key the list names, F1 itself included.
    bool f1 = false;
    for (const auto& r : readme)
        f1 = f1 || r.second.find("F1 shows these keys") != std::string::npos;
    EXPECT_TRUE(f1) << "the README's key table does not say what F1 does";
    expectSameRows(readme, manKeys(source("docs/zeb.1")), "zeb(1)");
    expectSameRows(readme, helpKeys(source("docs/zeb.htm")), "the help file");
    expectSameRows(readme, deviceKeys(), "the key list F1 shows");
}

std::string zebHelp()
{
    // The device directory does not exist, so the help has to work without one. The program's path
    // is quoted because popen hands the command to a shell.
    std::string cmd = std::string("ZEB_DEVICE_DIR=/nonexistent '") + ZEB_TEST_BUILD_DIR + "/zeb' --help";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    if (p) {
        // pclose returns the wait status, and zero means that the program exited normally with
        // code 0.
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    return out;
}

std::set<std::string> helpVariables(const std::string& help)
{
    std::set<std::string> out;
    // A variable is in capitals and underscores after exactly two blanks, so lines indented
    // further do not count.
    std::regex var(R"(^  ([A-Z][A-Z_]+) )");
    for (const std::string& line : linesBetween(help, "Environment:", "The device directory")) {
        std::smatch m;
        if (std::regex_search(line, m, var))
            out.insert(m[1]);
    }
    return out;
}

std::set<std::string> manVariables(const std::string& page)
{
    std::set<std::string> out;
    std::vector<std::string> lines = linesBetween(page, ".SH ENVIRONMENT", ".SH ");
    // Stops one short of the end, since each tag is looked for on the line after its .TP.
    for (size_t i = 0; i + 1 < lines.size(); i++)
        if (lines[i] == ".TP" && lines[i + 1].rfind(".B ", 0) == 0)
            out.insert(lines[i + 1].substr(3));
    return out;
}

std::set<std::string> readmeVariables(const std::string& readme)
{
    std::set<std::string> out;
    std::regex var(R"(^\| `([A-Z][A-Z_]+)` \|)");
    for (const std::string& line : linesBetween(readme, "| variable | meaning | default |", "")) {
        std::smatch m;
        // Ends at the first line outside the table. The dashed rule passes this check but does not
        // match the pattern, so it adds nothing.
        if (line.rfind("|", 0) != 0)
            break;
        if (std::regex_search(line, m, var))
            out.insert(m[1]);
    }
    return out;
}

TEST(DocsAgree, TheEnvironmentOfZebHelpTheManualPageAndTheReadme)
{
    std::string help = zebHelp();
    std::set<std::string> fromHelp = helpVariables(help);
    // One variable known to be there shows that the help was really parsed; the sets below would
    // also be equal if all three were empty.
    EXPECT_TRUE(fromHelp.count("TERM")) << help;
    EXPECT_EQ(manVariables(source("docs/zeb.1")), fromHelp) << "zeb(1) and zeb --help";
    EXPECT_EQ(readmeVariables(source("README.md")), fromHelp) << "the README and zeb --help";
    // -h is what --help is, and said so in each.
    EXPECT_NE(help.find("-h, --help"), std::string::npos) << help;
    EXPECT_NE(source("docs/zeb.1").find(".BR \\-h \", \" \\-\\-help"), std::string::npos);
    EXPECT_NE(source("README.md").find("`zeb --help` (or `-h`)"), std::string::npos);
}

TEST(DocsAgree, OneDefaultBrowserTheOneTheDeviceTries)
{
    // What the device does with BROWSER unset.
    const char* saved = std::getenv("BROWSER");
    // Copied before the variable is removed, since the pointer from getenv need not stay valid
    // after the environment changes.
    std::string keep = saved ? saved : "";
    unsetenv("BROWSER");
    std::vector<std::vector<std::string>> tried = dev::launchCommands(u"iexplore.exe", u"http://portal.zeb.test/");
    // Put back before the first assertion, which could leave the test early and let the change
    // reach later tests.
    if (saved)
        setenv("BROWSER", keep.c_str(), 1);
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0][0], "xdg-open");
    EXPECT_EQ(tried[1][0], "www-browser");

    // And each document says it so.
    EXPECT_NE(squeeze(zebHelp()).find("(default xdg-open, else www-browser)"), std::string::npos);
    // roffText undoes escapes but keeps the .BR requests, and squeeze joins the lines, so the
    // requests appear inside the sentence looked for.
    EXPECT_NE(squeeze(roffText(source("docs/zeb.1"))).find("Default: .BR xdg-open , else .BR www-browser ."),
              std::string::npos);
    EXPECT_NE(source("README.md").find("| `xdg-open`, else `www-browser` |"), std::string::npos);
    EXPECT_NE(squeeze(htmlText(source("docs/zeb.htm"))).find("else xdg-open, else www-browser."), std::string::npos);
}

}  // namespace
