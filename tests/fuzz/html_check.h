// The markup rules every page of zeb-quoted keeps, checked on the page's
// text: plain ASCII, known tags and attributes only, attribute values in
// double quotes, "&" only as an entity, and tags that nest. A drawing
// carried in a data address is decoded and held to the same rules. Text
// that reaches a page unescaped breaks one of them. Shared by the fuzz
// target and the tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace htmlcheck {

inline bool isOneOf(std::string_view word, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

inline bool knownTag(std::string_view name)
{
    return isOneOf(name, {"html",  "head",   "meta", "title", "style", "body", "p",        "a",     "h1", "h2",
                          "b",     "span",   "br",   "table", "tr",    "th",   "td",       "ul",    "li", "form",
                          "input", "object", "pre",  "svg",   "line",  "text", "polyline", "circle"});
}

inline bool voidTag(std::string_view name) { return isOneOf(name, {"meta", "input", "br"}); }

inline bool knownAttribute(std::string_view name)
{
    return isOneOf(name, {"lang",       "charset",   "name",        "content", "href",         "class",
                          "method",     "action",    "type",        "value",   "size",         "data",
                          "xmlns",      "width",     "height",      "viewBox", "font-family",  "role",
                          "aria-label", "x",         "y",           "x1",      "y1",           "x2",
                          "y2",         "font-size", "text-anchor", "stroke",  "stroke-width", "fill",
                          "points",     "cx",        "cy",          "r"});
}

// Length of the entity at s[0] == '&', or 0 when it is none we write.
inline size_t entityLength(std::string_view s)
{
    for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"})
        if (s.substr(0, e.size()) == e)
            return e.size();
    if (s.substr(0, 3) != "&#x")
        return 0;
    size_t i = 3;
    while (i < s.size() && i < 10 && std::isxdigit(static_cast<unsigned char>(s[i])))
        i++;
    return i > 3 && i < s.size() && s[i] == ';' ? i + 1 : 0;
}

// The text of a "data:image/svg+xml," address, or false when the
// address has a broken escape.
inline bool svgOfAddress(std::string_view address, std::string& svg)
{
    svg.clear();
    for (size_t i = 0; i < address.size(); i++) {
        if (address[i] != '%') {
            svg += address[i];
            continue;
        }
        if (i + 2 >= address.size() || !std::isxdigit(static_cast<unsigned char>(address[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(address[i + 2])))
            return false;
        svg += char(std::stoi(std::string(address.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return true;
}

inline std::string checkMarkup(std::string_view page, size_t i);

// Empty when a drawing of a data address keeps the rules: one svg
// element and nothing around it.
inline std::string checkDrawing(std::string_view address)
{
    std::string svg;
    if (!svgOfAddress(address, svg))
        return "a broken escape in a data address";
    if (address.find_first_of(" \"<>&#") != std::string_view::npos)
        return "an unescaped character in a data address";
    if (svg.substr(0, 5) != "<svg " || svg.size() < 6 || svg.substr(svg.size() - 6) != "</svg>")
        return "a data address that is not one drawing";
    std::string broken = checkMarkup(svg, 0);
    return broken.empty() ? "" : "in a drawing: " + broken;
}

inline std::string checkAscii(std::string_view page)
{
    for (size_t i = 0; i < page.size(); i++) {
        unsigned char c = static_cast<unsigned char>(page[i]);
        if ((c < 0x20 || c > 0x7E) && c != '\n')
            return "a byte that is not printable ASCII at byte " + std::to_string(i);
    }
    return {};
}

// Empty when the elements from byte i on keep the rules, else the first
// rule broken and where.
inline std::string checkMarkup(std::string_view page, size_t i)
{
    auto at = [&](size_t i, const std::string& what) {
        return what + " at byte " + std::to_string(i) + ": \"" + std::string(page.substr(i, 40)) + "\"";
    };
    if (std::string broken = checkAscii(page); !broken.empty())
        return broken;
    std::vector<std::string> open;
    while (i < page.size()) {
        char c = page[i];
        if (c == '&') {
            size_t n = entityLength(page.substr(i));
            if (n == 0)
                return at(i, "a bare &");
            i += n;
            continue;
        }
        if (c == '>')
            return at(i, "a bare > in text");
        if (c != '<') {
            i++;
            continue;
        }
        const size_t start = i++;
        const bool closing = i < page.size() && page[i] == '/';
        if (closing)
            i++;
        size_t nameStart = i;
        while (i < page.size() && std::isalnum(static_cast<unsigned char>(page[i])))
            i++;
        std::string name(page.substr(nameStart, i - nameStart));
        if (!knownTag(name))
            return at(start, "an unknown tag");
        bool selfClosed = false;
        for (;;) {
            while (i < page.size() && (page[i] == ' ' || page[i] == '\n'))
                i++;
            if (i >= page.size())
                return at(start, "a tag not closed");
            if (page[i] == '>') {
                i++;
                break;
            }
            if (page.substr(i, 2) == "/>") {
                selfClosed = true;
                i += 2;
                break;
            }
            if (closing)
                return at(start, "a closing tag with attributes");
            size_t attrStart = i;
            while (i < page.size() && (std::isalnum(static_cast<unsigned char>(page[i])) || page[i] == '-'))
                i++;
            std::string_view attr = page.substr(attrStart, i - attrStart);
            if (!knownAttribute(attr))
                return at(attrStart, "an unknown attribute");
            if (page.substr(i, 2) != "=\"")
                return at(attrStart, "an attribute without a quoted value");
            i += 2;
            const size_t valueStart = i;
            while (i < page.size() && page[i] != '"') {
                if (page[i] == '<' || page[i] == '>')
                    return at(i, "markup inside an attribute value");
                if (page[i] == '&') {
                    size_t n = entityLength(page.substr(i));
                    if (n == 0)
                        return at(i, "a bare & in an attribute value");
                    i += n - 1;
                }
                i++;
            }
            if (i >= page.size())
                return at(attrStart, "an attribute value not closed");
            const std::string_view value = page.substr(valueStart, i - valueStart);
            const std::string_view svgAddress = "data:image/svg+xml,";
            if (attr == "data" && value.substr(0, svgAddress.size()) == svgAddress) {
                std::string broken = checkDrawing(value.substr(svgAddress.size()));
                if (!broken.empty())
                    return at(valueStart, broken);
            }
            i++;
        }
        if (closing) {
            if (open.empty() || open.back() != name)
                return at(start, "a closing tag that closes nothing open");
            open.pop_back();
        } else if (name == "style") {
            // Style sheets here hold no markup; skip to their end.
            size_t end = page.find("</style>", i);
            if (end == std::string_view::npos ||
                page.substr(i, end - i).find_first_of("<>&\"") != std::string_view::npos)
                return at(start, "a style sheet with markup characters");
            i = end + 8;
        } else if (!selfClosed && !voidTag(name)) {
            open.push_back(name);
        }
    }
    if (!open.empty())
        return "<" + open.back() + "> never closed";
    return {};
}

// Empty when the page keeps the rules, else the first rule broken and
// where.
inline std::string check(std::string_view page)
{
    if (std::string broken = checkAscii(page); !broken.empty())
        return broken;
    const std::string_view head = "<!DOCTYPE html>\n", tail = "</html>\n";
    if (page.substr(0, head.size()) != head)
        return "no doctype at the start";
    if (page.size() < tail.size() || page.substr(page.size() - tail.size()) != tail)
        return "not ended by </html>";
    return checkMarkup(page, head.size());
}

}  // namespace htmlcheck
