// The model of a device and of one run of Zeb on it: the tables in
// memory, the files as last saved, the settings, the view shown and what
// it shows, and what each thing a user does changes in them.
#pragma once

#include "model.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace walkmodel {

// What stays between runs: the two data files (absent until first made)
// and the column settings.
struct Device {
    std::optional<std::string> quoteFile, portfolioFile;
    std::array<bool, 17> quoteFlags{};
    std::array<bool, 11> portfolioFlags{};
};

// One batch of a refresh as the service answered it.
struct Batch {
    std::string target;
    enum Kind { Whole, Failed, Cut } kind = Whole;
    std::string body;  // what was sent of the body
};

struct Box {
    std::string caption, text;
    bool operator==(const Box& o) const { return caption == o.caption && text == o.text; }
};

// Which faults of the program the walk still steps around, until their
// mends are in: each switch names the path it keeps the walk off.
struct Rules {
    ParseRules parse;
    bool skipsBadSymbolsInRequest = true;
};

class Session {
public:
    explicit Session(Device device = {}, Rules rules = {});

    // A start of Zeb on the device: the first one seeds the watch list.
    void Start();

    std::vector<Quote> quotes;
    std::vector<Lot> lots;
    View view = View::Quotes;
    std::array<int, 20> sortDirections{};

    // What the shown list holds: by table index (the row's parameter).
    std::vector<Quote> shownQuotes;
    std::vector<Lot> shownLots;
    std::vector<SummaryRow> shownSummary;
    std::vector<std::string> shownHeaders;

    // What the last action should have shown in message boxes; a step
    // whose boxes the rules leave open sets boxesOpen.
    std::vector<Box> boxes;
    bool boxesOpen = false;
    // The lots the user's own edit changed in the last action (by id).
    std::set<int> edited;

    // The user's actions. Each returns false when the dialog stays open
    // (a refusal): the caller then cancels it, which changes nothing more.
    bool Insert(Entry e);
    bool EditQuote(size_t q, Entry e, std::optional<size_t> shownLot);
    bool EditLot(size_t p, Entry e);
    void DeleteQuote(size_t k);
    void DeleteLot(size_t p);
    bool SpeedInsert(const Text& list, int exchange);
    void ShowView(View v);
    void QuoteOptions(const std::array<bool, 17>& flags);  // applied
    void PortfolioOptions(const std::array<bool, 11>& flags);
    int Sort(int column);  // the column's direction after the tap (1: descending)
    // A refresh that sent these batches; false when the model's requests
    // differ from those sent (the reason in `why`).
    bool Refresh(const std::vector<Batch>& batches, std::string& why);

    // The request the next batch of a refresh sends, from the table as it
    // is; used while the refresh runs.
    std::vector<std::string> NextTargets() const;

    // The edit dialog's first matching lot for a quote row, if any.
    std::optional<size_t> LotOfQuote(size_t q) const;
    // The rows of the views, by table index.
    Lot& LotById(int id);

    Device device;
    Rules rules;

private:
    void SaveQuotes();
    void SavePortfolio();
    void BuildView();
    void CopyPrices();
    void AfterEntry();
    bool AddLot(const Entry& e, const Text& code);
    Text Code(int exchange) const;

    bool matched_ = false;
    int nextId_ = 1;
};

}  // namespace walkmodel
