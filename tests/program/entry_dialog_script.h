// A scripted backend for running the program's dialogs in-process: each
// step of the script runs inside the dialog's modal loop (typing, setting
// a field, pressing a button, looking at a control), message boxes are
// answered OK and recorded, and a script that runs out ends the dialog so
// that a test can never hang. Also a fresh temporary device with a main
// window of its own.
#pragma once

#include "core.h"
#include "services.h"
#include "app/app.h"
#include "common/list_columns.h"
#include "portfolio/portfolio.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"
#include "support/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zebtest::entry {

struct Box {
    std::string text, caption;
};

// The script ran out while a dialog was still open.
constexpr INT_PTR kScriptRanOut = -99;

class ScriptBackend : public dev::Backend {
public:
    std::deque<std::function<dev::Event()>> steps;
    std::vector<Box> boxes;
    bool virtualClock() const override { return true; }
    int messageBoxShown(HWND, LPCWSTR text, LPCWSTR caption, UINT) override
    {
        boxes.push_back({dev::toUtf8(text), dev::toUtf8(caption)});
        return IDOK;
    }
    dev::Event wait(int) override
    {
        if (steps.empty()) {
            const auto& tops = dev::topLevelWindows();
            for (auto it = tops.rbegin(); it != tops.rend(); ++it)
                if ((*it)->isDialog && !(*it)->dialogEnded) {
                    EndDialog(*it, kScriptRanOut);
                    break;
                }
            return dev::Event{dev::EventKind::Wake};
        }
        auto step = steps.front();
        steps.pop_front();
        return step();
    }
};

// The dialog that is open, the topmost one.
inline HWND OpenDialog()
{
    const auto& tops = dev::topLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if ((*it)->isDialog && !(*it)->dialogEnded)
            return *it;
    return nullptr;
}

inline std::string ItemText(int id)
{
    char16_t text[128] = {};
    GetDlgItemTextW(OpenDialog(), id, text, 128);
    return dev::toUtf8(text);
}

inline LRESULT Item(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendDlgItemMessageW(OpenDialog(), id, message, wParam, lParam);
}

// The selected entry of a combo box, as text ("" when none).
inline std::string ComboSelection(int id)
{
    LRESULT sel = Item(id, CB_GETCURSEL);
    if (sel == CB_ERR)
        return "";
    char16_t text[64] = {};
    Item(id, CB_GETLBTEXT, WPARAM(sel), LPARAM(text));
    return dev::toUtf8(text);
}

inline std::vector<std::string> ComboItems(int id)
{
    std::vector<std::string> items;
    LRESULT n = Item(id, CB_GETCOUNT);
    for (LRESULT i = 0; i < n; i++) {
        char16_t text[64] = {};
        Item(id, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        items.push_back(dev::toUtf8(text));
    }
    return items;
}

// Builds the steps of a script.
class Script {
public:
    explicit Script(ScriptBackend* backend) : b_(backend) {}
    // Runs f inside the dialog's loop.
    Script& run(std::function<void()> f)
    {
        b_->steps.push_back([f] {
            f();
            return dev::Event{dev::EventKind::Wake};
        });
        return *this;
    }
    // Types text, key by key, into the control with the id.
    Script& type(int id, const std::string& text)
    {
        run([id] { SetFocus(GetDlgItem(OpenDialog(), id)); });
        for (char32_t c : dev::fromUtf8(text)) {
            b_->steps.push_back([c] {
                dev::Event e{dev::EventKind::Key};
                e.key = int32_t(c);
                return e;
            });
        }
        return *this;
    }
    // Sets a control's text as the program would.
    Script& set(int id, const std::string& text)
    {
        return run([id, text] { SetDlgItemTextW(OpenDialog(), id, dev::fromUtf8(text).c_str()); });
    }
    Script& select(int id, int index)
    {
        return run([id, index] { Item(id, CB_SETCURSEL, WPARAM(index)); });
    }
    // Presses a button as a tap on it would.
    Script& press(int id)
    {
        return run([id] {
            HWND dialog = OpenDialog();
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
        });
    }

private:
    ScriptBackend* b_;
};

inline LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A fresh device directory, empty tables and settings, the scripted
// backend and a main window; the views and the dispatcher's state cleared.
struct Device {
    zebtest::TempDevice temp{"portfolio", {"Windows"}};
    std::string dir = temp.dir;
    ScriptBackend* backend = nullptr;

    Device()
    {
        auto b = std::make_unique<ScriptBackend>();
        backend = b.get();
        dev::setBackend(std::move(b));
        dev::registerBuiltinClasses();
        SHSipPreference(nullptr, SIP_DOWN);
        memset(QuoteTable, 0, sizeof(QuoteTable));
        memset(PortfolioTable, 0, sizeof(PortfolioTable));
        memset(&ColumnFlags, 0, sizeof(ColumnFlags));
        memset(&SelectedRow, 0, sizeof(SelectedRow));
        FocusedRow = 0;
        EditMode = FALSE;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"PortfolioTestMain";
        RegisterClassW(&wc);  // fails harmlessly once it is registered
        MainWindow = CreateWindowExW(0, u"PortfolioTestMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    }
    ~Device()
    {
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        QuoteListView = nullptr;
        PortfolioListView = nullptr;
        AccountSummaryListView = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    Script script() { return Script(backend); }
    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (const Box& b : backend->boxes)
            out.push_back(b.caption + ": " + b.text);
        return out;
    }
};

inline void SetText(char16_t* field, const char* text) { wcscpy(field, dev::fromUtf8(text).c_str()); }

inline void AddQuote(int row, const char* symbol, const char* code, const char* lastPrice = "*",
                     const char* change = "*")
{
    QuoteRecord& r = QuoteTable[row];
    SetText(r.Symbol, symbol);
    SetText(r.Exchange, code);
    SetText(r.LastPrice, lastPrice);
    SetText(r.Change, change);
}

struct Lot {
    const char* account;
    const char* symbol;
    const char* code;
    const char* lastPrice;
    const char* shares;
    const char* price;
    const char* commission;
    const char* date;
    const char* change;
};

inline void AddLot(int row, const Lot& lot)
{
    PortfolioRecord& r = PortfolioTable[row];
    SetText(r.Account, lot.account);
    SetText(r.Symbol, lot.symbol);
    SetText(r.Exchange, lot.code);
    SetText(r.LastPrice, lot.lastPrice);
    SetText(r.NbrShares, lot.shares);
    SetText(r.PricePerShare, lot.price);
    SetText(r.Commission, lot.commission);
    SetText(r.TxDate, lot.date ? lot.date : "1/2/07");
    SetText(r.Change, lot.change ? lot.change : "*");
}

// The list cell text, by column number.
inline std::string Cell(HWND list, int row, int column)
{
    char16_t text[64] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return dev::toUtf8(text);
}

inline LVITEMW ListItem(HWND list, int row)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE | LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&item));
    return item;
}

inline std::vector<std::string> Headers(HWND list)
{
    std::vector<std::string> out;
    for (int c = 0;; c++) {
        char16_t text[64] = {};
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        if (!SendMessageW(list, LVM_GETCOLUMNW, WPARAM(c), LPARAM(&column)))
            break;
        out.push_back(dev::toUtf8(text));
    }
    return out;
}

inline std::string Text(const char16_t* field) { return dev::toUtf8(field); }

}  // namespace zebtest::entry
