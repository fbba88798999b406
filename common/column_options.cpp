// The options dialogs' common body: one checkbox per optional column of a
// view's table, each mirroring the settings value of its column.
#include "common/list_columns.h"
#include "exchanges/resource.h"
#include "settings/settings.h"

BOOL ColumnOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const ListColumn* columns, int count)
{
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < count; i++)
            if (columns[i].CheckBox != 0)
                SendDlgItemMessageW(dialog, columns[i].CheckBox, BM_SETCHECK,
                                    (WPARAM)ReadSettingFlag(columns[i].SettingName), 0);
        return 0;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY:
            // In tab order, the order in which a value not yet stored is
            // added to the settings.
            for (int slot = 0; slot < count; slot++) {
                for (int i = 0; i < count; i++) {
                    if (columns[i].CheckBox == 0 || columns[i].OptionSlot != slot)
                        continue;
                    LRESULT check = SendDlgItemMessageW(dialog, columns[i].CheckBox, BM_GETCHECK, 0, 0);
                    WriteSettingFlag(columns[i].SettingName, check == 1 ? 1 : 0);
                }
            }
            EndDialog(dialog, IDC_APPLY);
            return TRUE;
        case IDC_CANCEL: EndDialog(dialog, IDC_CANCEL); return TRUE;
        }
        return (BOOL)DefWindowProcW(dialog, WM_COMMAND, wParam, lParam);
    }
    return 0;
}
