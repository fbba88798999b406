// The columns of a list view as one table per view, one row per column:
// the view, its sort, its options dialog and the defaults the system
// writes all loop over that table. The quote view's is in
// watchlist/quote_columns.h, the portfolio view's in
// portfolio/portfolio_columns.h.
#pragma once

#include "winapi.h"

// What a column shows and how it sorts.
enum ColumnKind {
    TextColumn,      // a field, sorted as text
    ExchangeColumn,  // the suffix of the exchange code, sorted by the code
    NumberColumn,    // a field, sorted as a number
    ValueColumn,     // a lot's current value, computed
    CostColumn,      // a lot's total cost, computed
    GainColumn,      // a lot's gain or loss, computed
    ReturnColumn,    // a lot's percent return, computed
};

// One column. A column with a check box in its view's options dialog is
// optional, shown when its settings value reads 1; one without is always
// shown, and a settings value it has is only ever written with the
// defaults. The check boxes are listed in the dialog's tab order, and the
// defaults are written in an order of their own; each row gives its place
// in both (-1 for none).
struct ListColumn {
    LPCWSTR SettingName;
    LPCWSTR Header;
    int Width;           // pixels
    int Format;          // LVCFMT_LEFT or LVCFMT_RIGHT
    size_t FieldOffset;  // of the record field it shows
    ColumnKind Kind;
    int CheckBox;     // control id in the options dialog, 0 for none
    int OptionSlot;   // place of the check box in the dialog's tab order
    int DefaultSlot;  // place among the defaults
};

// A view has at most this many columns, its hidden row-index column
// included, so every column number has a sort direction.
#define MAX_LIST_COLUMNS 20

// The switches of the optional columns, by row of the view's table. A view
// copies them from the settings store when it is built and reads only these
// afterwards, so it always matches the columns it was built with.
struct ColumnFlagsRecord {
    int Quote[MAX_LIST_COLUMNS];
    int Portfolio[MAX_LIST_COLUMNS];
};
extern ColumnFlagsRecord ColumnFlags;

// The row of a table whose column has the given settings value, -1 for
// none; a constant where the table and the name are.
constexpr int ColumnRow(const ListColumn* columns, int count, const char16_t* settingName)
{
    for (int row = 0; row < count; row++) {
        const char16_t* a = columns[row].SettingName;
        const char16_t* b = settingName;
        if (a == nullptr)
            continue;
        while (*a != 0 && *a == *b) {
            a++;
            b++;
        }
        if (*a == *b)
            return row;
    }
    return -1;
}

// Every check box has a place of its own in tab order, and every settings
// value one among the defaults, counted from 0 without a gap.
constexpr bool ColumnSlotsComplete(const ListColumn* columns, int count)
{
    int boxes = 0;
    int defaults = 0;
    for (int row = 0; row < count; row++) {
        boxes += columns[row].CheckBox != 0;
        defaults += columns[row].SettingName != nullptr;
        if ((columns[row].CheckBox != 0) != (columns[row].OptionSlot >= 0) ||
            (columns[row].SettingName != nullptr) != (columns[row].DefaultSlot >= 0))
            return false;
    }
    for (int row = 0; row < count; row++) {
        if (columns[row].OptionSlot >= boxes || columns[row].DefaultSlot >= defaults)
            return false;
        for (int other = row + 1; other < count; other++)
            if ((columns[row].OptionSlot >= 0 && columns[row].OptionSlot == columns[other].OptionSlot) ||
                (columns[row].DefaultSlot >= 0 && columns[row].DefaultSlot == columns[other].DefaultSlot))
                return false;
    }
    return true;
}

inline BOOL ColumnShown(const ListColumn* columns, const int* flags, int row)
{
    return columns[row].CheckBox == 0 || flags[row] != 0;
}

// The text of the field a column shows.
inline LPCWSTR ColumnText(const void* record, const ListColumn* column)
{
    return (LPCWSTR)((const BYTE*)record + column->FieldOffset);
}

// Inserts the columns the settings switch on, numbered from 0 in table
// order, and sets their flags, every other one cleared; returns how many
// were inserted.
int InsertTableColumns(HWND list, const ListColumn* columns, int count, int* flags);
// The row of the shown column with the given number, or -1; and how many
// are shown.
int ShownColumnRow(const ListColumn* columns, const int* flags, int count, int number);
int ShownColumnCount(const ListColumn* columns, const int* flags, int count);

// Switches every column with a settings value on, in the defaults' order.
void WriteColumnDefaults(const ListColumn* columns, int count);

// The body of an options dialog: its check boxes show their settings
// values, and Apply writes them back in tab order.
BOOL ColumnOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const ListColumn* columns, int count);
