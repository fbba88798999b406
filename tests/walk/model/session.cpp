// What each action of the user does to the tables, the files and the view.
#include "session.h"

#include <utility>

namespace walkmodel {

// Plays the user's actions on the tables in memory and works out what the two files and the shown
// list hold afterwards. The tables are empty until Start loads or seeds them. An entry is checked
// first, then changes quotes and lots, after which AfterEntry saves both files and BuildView fills
// the view. A refresh compares the batches sent with the requests the model would make and parses
// the answers into quotes. Tables, files and view can differ between actions, so the order of
// saving and filling matters.
static const Box kConnectFailed{"Error", "Could not connect to the quote server, please try again later"};

Session::Session(Device d, Rules r) : device(std::move(d)), rules(r) {}

// An index outside the table, such as the -1 of an entry with no exchange selected, gives an empty
// text.
Text Session::Code(int exchange) const
{
    if (exchange < 0 || exchange >= kExchanges)
        return u"";
    return Text(1, char16_t(kExchangeTable[exchange].code));
}

void Session::SaveQuotes() { device.quoteFile = QuoteFileBytes(quotes); }
void Session::SavePortfolio() { device.portfolioFile = PortfolioFileBytes(lots); }

// A missing quote file means a first run: one MSFT row is made and saved at once, so that the next
// start finds a file. What was in memory only is dropped, but nextId_ runs on, so no lot id comes
// back within a session.
void Session::Start()
{
    quotes.clear();
    lots.clear();
    if (!device.quoteFile) {
        Quote q;
        q.fill(u"*");
        q[QSymbol] = u"MSFT";
        q[QExchange] = u"U";
        quotes.push_back(q);
        SaveQuotes();
        device.quoteFlags.fill(true);
    } else {
        quotes = ReadQuoteFile(*device.quoteFile);
    }
    // An empty portfolio file counts as a missing one, so its column flags all go on again. An
    // empty quote file that is present is read, and its flags stay.
    if (!device.portfolioFile || device.portfolioFile->empty()) {
        device.portfolioFile = std::string();
        device.portfolioFlags.fill(true);
    } else {
        lots = ReadPortfolioFile(*device.portfolioFile);
        for (Lot& lot : lots)
            lot.id = nextId_++;
    }
    view = View::Quotes;
    sortDirections.fill(0);
    matched_ = false;
    boxes.clear();
    boxesOpen = false;
    edited.clear();
    BuildView();
}

// An id that no lot has gives the first lot, so lots must not be empty.
Lot& Session::LotById(int id)
{
    for (Lot& lot : lots)
        if (lot.id == id)
            return lot;
    return lots.front();
}

// The portfolio view's fill brings every lot's price and change up to
// date from the first watch-list row of its symbol and exchange.
void Session::CopyPrices()
{
    for (Lot& lot : lots)
        for (const Quote& q : quotes)
            if (q[QSymbol] == lot.f[LSymbol] && q[QExchange] == lot.f[LExchange]) {
                lot.f[LChange] = q[QChange];
                lot.f[LLastPrice] = q[QLastPrice];
                // EditQuote can leave two rows with the same symbol and exchange; without this
                // stop the later one would win. A lot with no matching row keeps its old figures.
                break;
            }
}

// The shown lists are copies, so a change to the tables stays out of sight until the next fill.
// The portfolio fill also changes lots in memory, while the summary takes their prices as they
// stand.
void Session::BuildView()
{
    shownQuotes.clear();
    shownLots.clear();
    shownSummary.clear();
    switch (view) {
    case View::Quotes:
        shownHeaders = QuoteHeaders(device.quoteFlags);
        shownQuotes = quotes;
        break;
    case View::Portfolio:
        shownHeaders = PortfolioHeaders(device.portfolioFlags);
        CopyPrices();
        shownLots = lots;
        break;
    case View::Summary:
        shownHeaders = {"Account", "Curr Value", "Gain/Loss", "Total Cost", "% Change"};
        shownSummary = Summarise(lots);
        break;
    }
}

void Session::ShowView(View v)
{
    view = v;
    BuildView();
}

// The files are written first because the portfolio fill overwrites lot prices. If the watch list
// has 10 and an insert in that view types 12, the file gets 12 and the lot in memory then goes
// back to 10.
void Session::AfterEntry()
{
    SaveQuotes();
    SavePortfolio();
    BuildView();
}

std::optional<size_t> Session::LotOfQuote(size_t q) const
{
    for (size_t i = 0; i < lots.size(); i++)
        if (lots[i].f[LSymbol] == quotes[q][QSymbol] && lots[i].f[LExchange] == quotes[q][QExchange])
            return i;
    return std::nullopt;
}

// Saving and filling are left to the caller. The limit is tested first, so a refused lot uses up
// no id.
bool Session::AddLot(const Entry& e, const Text& code)
{
    if (lots.size() >= kMaxRows) {
        boxes.push_back({"ERROR", "Maximum Portfolio size exceeded."});
        return false;
    }
    Lot lot;
    lot.id = nextId_++;
    lot.f[LAccount] = e.account;
    lot.f[LSymbol] = e.symbol;
    lot.f[LExchange] = code;
    lot.f[LLastPrice] = e.last;
    lot.f[LChange] = u"*";
    lot.f[LNbrShares] = e.shares;
    lot.f[LPricePerShare] = e.price;
    lot.f[LCommission] = e.commission;
    lot.f[LTxDate] = e.date;
    lots.push_back(lot);
    edited.insert(lot.id);
    return true;
}

// CheckEntry fills empty fields of e, and the filled texts are what the rows get. A full watch
// list adds a box but the lot still goes in. A full portfolio returns before AfterEntry, so a
// change already made to quotes stays in memory, neither saved nor shown.
bool Session::Insert(Entry e)
{
    Refusal r = CheckEntry(e);
    if (!r.empty()) {
        boxes.push_back({r.caption, r.text});
        return false;
    }
    Text code = Code(e.exchange);
    bool listed = false;
    for (Quote& q : quotes)
        if (q[QSymbol] == e.symbol && q[QExchange] == code) {
            // A row never priced takes the price typed.
            if (q[QLastPrice] == u"*" || q[QLastPrice].empty())
                q[QLastPrice] = e.last;
            listed = true;
            break;
        }
    if (!listed) {
        if (quotes.size() < kMaxRows) {
            Quote q;
            q.fill(u"*");
            q[QSymbol] = e.symbol;
            q[QExchange] = code;
            q[QLastPrice] = e.last;
            quotes.push_back(q);
        } else {
            boxes.push_back({"Information", "The watch list is full: no more symbols can be added."});
        }
    }
    if (!AddLot(e, code))
        return false;
    AfterEntry();
    return true;
}

bool Session::EditQuote(size_t q, Entry e, std::optional<size_t> shownLot)
{
    Refusal r = CheckEntry(e);
    if (!r.empty()) {
        boxes.push_back({r.caption, r.text});
        return false;
    }
    Text code = Code(e.exchange);
    quotes[q][QSymbol] = e.symbol;
    quotes[q][QExchange] = code;
    quotes[q][QLastPrice] = e.last;
    if (shownLot) {
        // The lot the dialog showed is the one changed, its symbol and
        // exchange as typed; its change stays while its price does.
        Lot& lot = lots[*shownLot];
        // The comparison has to come before the new price is stored below. It compares texts: 25
        // typed over 25 keeps the change, 25.0 over 25 resets it.
        if (lot.f[LLastPrice] != e.last)
            lot.f[LChange] = u"*";
        lot.f[LAccount] = e.account;
        lot.f[LSymbol] = e.symbol;
        lot.f[LExchange] = code;
        lot.f[LLastPrice] = e.last;
        lot.f[LNbrShares] = e.shares;
        lot.f[LPricePerShare] = e.price;
        lot.f[LCommission] = e.commission;
        lot.f[LTxDate] = e.date;
        edited.insert(lot.id);
    } else {
        bool found = false;
        for (Lot& lot : lots)
            if (lot.f[LSymbol] == e.symbol && lot.f[LExchange] == code) {
                lot.f[LAccount] = e.account;
                lot.f[LLastPrice] = e.last;
                lot.f[LExchange] = code;
                lot.f[LNbrShares] = e.shares;
                lot.f[LPricePerShare] = e.price;
                lot.f[LCommission] = e.commission;
                lot.f[LTxDate] = e.date;
                lot.f[LChange] = u"*";
                edited.insert(lot.id);
                found = true;
                break;
            }
        if (!found && !AddLot(e, code))
            return false;
    }
    AfterEntry();
    return true;
}

// The change is reset even when the price stays the same, unlike in EditQuote with a shown lot.
// The first matching watch-list row takes the typed price too, or the portfolio fill would copy
// the old one back; no row is added when none matches.
bool Session::EditLot(size_t p, Entry e)
{
    Refusal r = CheckEntry(e);
    if (!r.empty()) {
        boxes.push_back({r.caption, r.text});
        return false;
    }
    Text code = Code(e.exchange);
    Lot& lot = lots[p];
    lot.f[LChange] = u"*";
    lot.f[LAccount] = e.account;
    lot.f[LSymbol] = e.symbol;
    lot.f[LExchange] = code;
    lot.f[LLastPrice] = e.last;
    lot.f[LNbrShares] = e.shares;
    lot.f[LPricePerShare] = e.price;
    lot.f[LCommission] = e.commission;
    lot.f[LTxDate] = e.date;
    edited.insert(lot.id);
    for (Quote& q : quotes)
        if (q[QSymbol] == e.symbol && q[QExchange] == code) {
            q[QLastPrice] = e.last;
            break;
        }
    AfterEntry();
    return true;
}

void Session::DeleteQuote(size_t k)
{
    quotes.erase(quotes.begin() + long(k));
    SaveQuotes();
    BuildView();
}

void Session::DeleteLot(size_t p)
{
    // The file is written before the new view's fill copies the prices in.
    lots.erase(lots.begin() + long(p));
    SavePortfolio();
    BuildView();
}

bool Session::SpeedInsert(const Text& list, int exchange)
{
    Refusal r = CheckSpeedList(list);
    if (!r.empty()) {
        boxes.push_back({r.caption, r.text});
        return false;
    }
    Text code = Code(exchange);
    for (const Text& s : SpeedSymbols(list)) {
        bool listed = false;
        // The table grows during the outer loop, so a symbol typed twice is found here the second
        // time and added once.
        for (const Quote& q : quotes)
            listed = listed || (q[QSymbol] == s && q[QExchange] == code);
        if (listed)
            continue;
        // This comes after the search, so a listed symbol never meets the limit. With 199 rows and
        // two new symbols, the first is added and the second sets boxesOpen.
        if (quotes.size() >= kMaxRows) {
            boxesOpen = true;
            continue;
        }
        Quote q;
        q.fill(u"*");
        q[QSymbol] = s;
        q[QExchange] = code;
        quotes.push_back(q);
    }
    AfterEntry();
    return true;
}

void Session::QuoteOptions(const std::array<bool, 17>& flags)
{
    device.quoteFlags = flags;
    if (view == View::Quotes)
        BuildView();
}

void Session::PortfolioOptions(const std::array<bool, 11>& flags)
{
    device.portfolioFlags = flags;
    if (view != View::Summary)
        BuildView();
}

// Directions start at 0, so the first tap gives 1 and the second 0 again. They are kept by column
// number alone, shared by the views until Start clears them; column must be below 20.
int Session::Sort(int column)
{
    sortDirections[size_t(column)] ^= 1;
    return sortDirections[size_t(column)];
}

std::vector<std::string> Session::NextTargets() const
{
    return RequestTargets(quotes, rules.skipsBadSymbolsInRequest);
}

// One batch's request from row `start`: the next 50 rows a request can
// carry (those whose symbol it cannot are left out and take no place);
// `next` is where the following batch starts, or the end.
static std::string Target(const std::vector<Quote>& quotes, size_t start, size_t& next, bool skipBad)
{
    auto carried = [&](size_t row) {
        while (skipBad && row < quotes.size() && BadSymbol(quotes[row][QSymbol]))
            row++;
        return row;
    };
    std::string t = "/d/quotes.csv?s=\"";
    size_t row = carried(start), count = 0;
    while (row < quotes.size() && count < 50) {
        const Quote& q = quotes[row];
        if (count > 0)
            t += ",";
        t += Utf8(q[QSymbol]);
        const Text& code = q[QExchange];
        // Only a code of one character is looked up. Index 0 and an unknown code, which gives -1,
        // both leave the symbol without a suffix.
        int e = code.size() == 1 ? ExchangeByCode(code[0]) : -1;
        if (e > 0)
            t += std::string(".") + kExchangeTable[e].suffix;
        count++;
        // Passing over rejected symbols here lets next reach the end when only such rows remain,
        // so no empty batch follows. With 120 rows that can all travel, batches start at 0, 50 and
        // 100.
        row = carried(row + 1);
    }
    next = row;
    return t + "\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";
}

// True means that the requests agree with the model, even if the refresh itself failed. After
// false, quotes may already hold the answers of earlier batches.
bool Session::Refresh(const std::vector<Batch>& batches, std::string& why)
{
    if (quotes.empty()) {
        if (!batches.empty()) {
            why = "a refresh of an empty watch list sent a request";
            return false;
        }
        return true;
    }
    size_t start = 0, b = 0;
    bool failed = false;
    for (;;) {
        size_t next;
        std::string target = Target(quotes, start, next, rules.skipsBadSymbolsInRequest);
        // Where the next batch starts is settled before this one's answer
        // adds rows.
        bool last = next >= quotes.size() || next >= size_t(kMaxRows);
        // When no symbol can travel, no batch is expected. This text must stay equal to what
        // Target builds for no symbols.
        bool empty = target == "/d/quotes.csv?s=\"\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";
        if (!empty) {
            if (b >= batches.size()) {
                why = "batch " + std::to_string(b) + " was not sent: " + target;
                return false;
            }
            if (batches[b].target != target) {
                why = "batch " + std::to_string(b) + " asked for\n  " + batches[b].target + "\nnot\n  " + target;
                return false;
            }
            const Batch& batch = batches[b++];
            if (batch.kind == Batch::Failed) {
                failed = true;
                break;
            }
            std::string body = batch.body;
            // A cut body counts up to its last complete line: "a\r\nb" keeps "a\r\n", and one
            // without CR LF keeps nothing. That part is still parsed before the refresh is marked
            // as failed.
            if (batch.kind == Batch::Cut) {
                size_t end = body.rfind("\r\n");
                body = end == std::string::npos ? std::string() : body.substr(0, end + 2);
            }
            if (ParseAnswer(body, quotes, rules.parse))
                matched_ = true;
            if (batch.kind == Batch::Cut) {
                failed = true;
                break;
            }
        }
        if (last)
            break;
        start = next;
    }
    if (b != batches.size()) {
        why = "the refresh sent " + std::to_string(batches.size()) + " requests, not " + std::to_string(b);
        return false;
    }
    // Rows parsed before the failure stay in quotes, but this path neither saves them nor updates
    // the view.
    if (failed) {
        boxes.push_back(kConnectFailed);
        return true;
    }
    switch (view) {
    case View::Quotes:
        SaveQuotes();
        // matched_ stays set after any earlier match since Start. Until then only the rows already
        // shown are updated, and rows added to the table stay out of the list.
        if (matched_) {
            shownQuotes = quotes;
        } else {
            for (size_t i = 0; i < shownQuotes.size() && i < quotes.size(); i++)
                shownQuotes[i] = quotes[i];
        }
        break;
    case View::Portfolio:
        // Here the prices are copied before the save, so the portfolio file gets the new ones, the
        // reverse of AfterEntry.
        CopyPrices();
        SaveQuotes();
        SavePortfolio();
        for (size_t i = 0; i < shownLots.size() && i < lots.size(); i++)
            shownLots[i] = lots[i];
        break;
    case View::Summary:
        CopyPrices();
        SaveQuotes();
        SavePortfolio();
        shownSummary = Summarise(lots);
        break;
    }
    return true;
}

}  // namespace walkmodel
