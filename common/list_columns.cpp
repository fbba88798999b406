// The loops over a view's table of columns: inserting the columns the
// settings switch on, finding a shown column by its number, and writing the
// defaults; the comparing of two cells' sort keys, and the columns of a
// list whose columns never change.
#include "common/list_columns.h"
#include "common/views.h"
#include "settings/settings.h"

ColumnFlagsRecord ColumnFlags;

int InsertTableColumns(HWND list, const ListColumn* columns, int count, int* flags)
{
    for (int i = 0; i < count; i++)
        flags[i] = 0;
    int number = 0;
    for (int i = 0; i < count; i++) {
        const ListColumn* column = &columns[i];
        if (column->CheckBox != 0) {
            if (ReadSettingFlag(column->SettingName) != 1)
                continue;
            flags[i] = 1;
        }
        InsertListColumn(list, number, column->Header, column->Width, column->Format);
        number++;
    }
    return number;
}

int ShownColumnRow(const ListColumn* columns, const int* flags, int count, int number)
{
    int shown = 0;
    for (int i = 0; i < count; i++) {
        if (!ColumnShown(columns, flags, i))
            continue;
        if (shown == number)
            return i;
        shown++;
    }
    return -1;
}

int ShownColumnCount(const ListColumn* columns, const int* flags, int count)
{
    int shown = 0;
    for (int i = 0; i < count; i++)
        if (ColumnShown(columns, flags, i))
            shown++;
    return shown;
}

void WriteColumnDefaults(const ListColumn* columns, int count)
{
    for (int slot = 0; slot < count; slot++)
        for (int i = 0; i < count; i++)
            if (columns[i].SettingName != NULL && columns[i].DefaultSlot == slot)
                WriteSettingFlag(columns[i].SettingName, 1);
}

int CompareCellKeys(const CellKey* a, const CellKey* b)
{
    if (a->Text != NULL && b->Text != NULL)
        return wcscmp(a->Text, b->Text);
    return CompareDoubles(a->Number, b->Number);
}

void InsertFixedColumns(HWND list, const FixedColumn* columns, int count)
{
    for (int i = 0; i < count; i++)
        InsertListColumn(list, i, columns[i].Header, columns[i].Width, columns[i].Format);
}
