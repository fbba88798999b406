// The refresh timer and proxy dialogs: "Internet Refresh " sets or stops
// the refresh timer, "Set Proxy Server" changes and saves the proxy
// settings that every refresh reads.
#include "common/views.h"
#include "exchanges/resource.h"
#include "retrieval/refresh_dialogs.h"
#include "settings/settings.h"

#define MINUTES_MAX 999

BOOL RefreshSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Set on every message, as the dialog always did; the range never
    // changes, so setting it again is harmless.
    SendDlgItemMessageW(dialog, IDC_REFRESH_SPIN, UDM_SETRANGE, 0, MAKELPARAM(MINUTES_MAX, 0));

    switch (message) {
    case WM_INITDIALOG:
        SHSipPreference(dialog, SIP_UP);
        // The interval lives only in the timer, so nothing is preset.
        SendDlgItemMessageW(dialog, IDC_REFRESH_MINUTES, EM_LIMITTEXT, 3, 0);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY: {
            WCHAR text[4];
            GetDlgItemTextW(dialog, IDC_REFRESH_MINUTES, text, 4);
            long minutes = wcstol(text, NULL, 10);
            if (minutes != 0) {
                WCHAR notice[80];
                wsprintfW(notice, u"Stock quotes will refresh every %ld minutes", minutes);
                MessageBoxW(dialog, notice, u"Information", MB_OK);
                SetTimer(MainWindow, REFRESH_TIMER_ID, (UINT)(minutes * 60000), NULL);
            } else {
                MessageBoxW(dialog, u"Automatic refresh of stock quotes has been turned off", u"Information", MB_OK);
                KillTimer(MainWindow, REFRESH_TIMER_ID);
            }
            EndDialog(dialog, IDC_APPLY);
            return TRUE;
        }
        case IDC_CANCEL: EndDialog(dialog, IDC_CANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}

static void ReportProxyWriteFailure(LPCWSTR text) { MessageBoxW(MainWindow, text, u"Information", MB_OK); }

BOOL ProxyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SHSipPreference(dialog, SIP_UP);
        SendDlgItemMessageW(dialog, IDC_PROXY_SERVER, EM_LIMITTEXT, 49, 0);
        SendDlgItemMessageW(dialog, IDC_PROXY_PORT, EM_LIMITTEXT, 4, 0);
        SetDlgItemTextW(dialog, IDC_PROXY_SERVER, ProxySettings.Server);
        SetDlgItemTextW(dialog, IDC_PROXY_PORT, ProxySettings.Port);
        if (ProxySettings.UseProxy)
            SendDlgItemMessageW(dialog, IDC_PROXY_USE, BM_SETCHECK, BST_CHECKED, 0);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY: {
            WCHAR server[49];
            WCHAR port[5];
            GetDlgItemTextW(dialog, IDC_PROXY_SERVER, server, 49);
            GetDlgItemTextW(dialog, IDC_PROXY_PORT, port, 5);

            // Every write is tried; a failure is reported and the others
            // still go ahead, and memory takes the new values regardless.
            ProxySettings.UseProxy = FALSE;
            if (!WriteProxyValue(u"Proxy", server))
                ReportProxyWriteFailure(u"Proxy server registry update failed");
            if (!WriteProxyValue(u"Port", port))
                ReportProxyWriteFailure(u"Port registry update failed");
            if (SendDlgItemMessageW(dialog, IDC_PROXY_USE, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                ProxySettings.UseProxy = TRUE;
                if (!WriteProxyValue(u"UseProxy", u"1"))
                    ReportProxyWriteFailure(u"UseProxy registry update failed");
            } else {
                if (!WriteProxyValue(u"UseProxy", u"0"))
                    ReportProxyWriteFailure(u"UseProxy registry update failed");
            }
            wcscpy(ProxySettings.Server, server);
            wcscpy(ProxySettings.Port, port);
            EndDialog(dialog, IDC_APPLY);
            return TRUE;
        }
        case IDC_CANCEL: EndDialog(dialog, IDC_CANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}
