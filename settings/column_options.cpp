// The options dialogs' common body: one checkbox per optional column, each
// mirroring the settings value of the same column.
#include "resources/resource.h"
#include "settings/settings.h"

// The options array must hold at least count entries, since both loops index it up to count - 1.
// Opening and applying use the same pairs of control and setting name, so a box is saved under the
// name it was filled from.
BOOL ColumnOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                         const ColumnOption* options, int count)
{
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < count; i++)
            SendDlgItemMessageW(dialog, options[i].Control, BM_SETCHECK,
                                (WPARAM)ReadSettingFlag(options[i].SettingName), 0);
        return 0;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY:
            for (int i = 0; i < count; i++) {
                LRESULT check = SendDlgItemMessageW(dialog, options[i].Control, BM_GETCHECK, 0, 0);
                // Anything but 1 is stored as 0, an indeterminate box (2) included.
                WriteSettingFlag(options[i].SettingName, check == 1 ? 1 : 0);
            }
            EndDialog(dialog, IDC_APPLY);
            return TRUE;
        case IDC_CANCEL:
            // Cancel writes nothing, so the stored flags stay as they were.
            EndDialog(dialog, IDC_CANCEL);
            return TRUE;
        }
        return (BOOL)DefWindowProcW(dialog, WM_COMMAND, wParam, lParam);
    }
    return 0;
}
