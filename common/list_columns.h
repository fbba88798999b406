// The columns of a list view as one table per view, one row per column:
// the view, its sort, its options dialog and the defaults the system
// writes all loop over that table. The quote view's is in
// watchlist/quote_columns.h, the portfolio view's in
// portfolio/portfolio_columns.h.
#pragma once

#include "common/dialog_layout.h"
#include "exchanges/resource.h"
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
// defaults. The options dialog is made from the table: each check box
// stands at its place (left or right column, line from the top) and comes
// in the dialog's tab order at its slot. The defaults are written in an
// order of their own. Every slot is -1 where there is none.
struct ListColumn {
    LPCWSTR SettingName;
    LPCWSTR Header;
    int Width;           // pixels
    int Format;          // LVCFMT_LEFT or LVCFMT_RIGHT
    size_t FieldOffset;  // of the record field it shows
    ColumnKind Kind;
    int CheckBox;          // control id in the options dialog, 0 for none
    LPCWSTR CheckLabel;    // the check box's text
    int OptionSlot;        // place of the check box in the dialog's tab order
    int CheckColumn;       // 0 left, 1 right
    int CheckLine;         // line in its column, from 0
    int DefaultSlot;       // place among the defaults
};

// What a cell sorts by: its text, or its number when Text is NULL. A
// view's one cell function gives both a cell's text and this key, so what
// is shown and what is sorted are the same value.
struct CellKey {
    LPCWSTR Text;
    double Number;
};
int CompareCellKeys(const CellKey* a, const CellKey* b);

// A column of a list whose columns never change: its header, its width in
// pixels and its alignment.
struct FixedColumn {
    LPCWSTR Header;
    int Width;
    int Format;
};
// Inserts the columns numbered from 0 in table order.
void InsertFixedColumns(HWND list, const FixedColumn* columns, int count);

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

// Every check box has a label, a place of its own in the dialog and one in
// tab order, and every settings value one among the defaults, the slots
// counted from 0 without a gap.
constexpr bool ColumnSlotsComplete(const ListColumn* columns, int count)
{
    int boxes = 0;
    int defaults = 0;
    for (int row = 0; row < count; row++) {
        boxes += columns[row].CheckBox != 0;
        defaults += columns[row].SettingName != nullptr;
        if ((columns[row].CheckBox != 0) != (columns[row].OptionSlot >= 0) ||
            (columns[row].CheckBox != 0) != (columns[row].CheckLabel != nullptr) ||
            (columns[row].SettingName != nullptr) != (columns[row].DefaultSlot >= 0))
            return false;
    }
    for (int row = 0; row < count; row++) {
        if (columns[row].OptionSlot >= boxes || columns[row].DefaultSlot >= defaults)
            return false;
        for (int other = row + 1; other < count; other++)
            if ((columns[row].OptionSlot >= 0 && columns[row].OptionSlot == columns[other].OptionSlot) ||
                (columns[row].DefaultSlot >= 0 && columns[row].DefaultSlot == columns[other].DefaultSlot) ||
                (columns[row].CheckBox != 0 && columns[other].CheckBox != 0 &&
                 columns[row].CheckColumn == columns[other].CheckColumn &&
                 columns[row].CheckLine == columns[other].CheckLine))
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

// The items of a view's options dialog, made from its table: the prompt,
// the check boxes in tab order at their places, and the two buttons below
// the longer column. Positions in dialog units, a line 8 high; the dialog
// is DIALOG_UNITS wide and Height high. Neither button is the default, so
// Enter on a box is IDOK, which the dialog leaves alone.
template <int N>
struct OptionsItems {
    DLGITEMTEMPLATEW Items[N];
    int Count;
    short Height;
};

template <int N>
constexpr OptionsItems<N> MakeOptionsItems(const ListColumn* columns, int count)
{
    OptionsItems<N> made = {};
    int n = 0;
    made.Items[n++] = {u"STATIC", u"Select the columns to display:", -1, STATIC_STYLE, 0, 4, 0, 152, 8};
    int lines = 0;
    for (int slot = 0; slot < count; slot++)
        for (int row = 0; row < count; row++) {
            const ListColumn& column = columns[row];
            if (column.CheckBox == 0 || column.OptionSlot != slot)
                continue;
            made.Items[n++] = {u"BUTTON", column.CheckLabel, column.CheckBox, CHECK_STYLE, 0,
                               short(column.CheckColumn == 0 ? 4 : 84), short(8 + 8 * column.CheckLine), 72, 8};
            if (column.CheckLine + 1 > lines)
                lines = column.CheckLine + 1;
        }
    short buttons = short(8 + 8 * lines + 8);
    made.Items[n++] = {u"BUTTON", u"&Apply", IDC_APPLY, BUTTON_STYLE, 0, 20, buttons, 52, 8};
    made.Items[n++] = {u"BUTTON", u"&Cancel", IDC_CANCEL, BUTTON_STYLE, 0, 88, buttons, 52, 8};
    made.Count = n;
    made.Height = short(buttons + 16);
    return made;
}
