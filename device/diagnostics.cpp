// The device's own diagnostics. While a backend owns the terminal nothing
// but the backend may write to it, so diagnostics are kept here and
// repeated on standard error once the terminal is given back.
#include "services.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dev {

namespace {
std::vector<std::string>& runDiagnostics()
{
    static std::vector<std::string> lines;
    return lines;
}
}  // namespace

void logDiagnostic(std::string_view text)
{
    runDiagnostics().emplace_back(text);
}

void tellUser(std::string_view cause, std::string_view text)
{
    (void)cause;
    logDiagnostic(text);
}

void flushDiagnostics()
{
    for (const std::string& line : runDiagnostics()) std::fprintf(stderr, "zeb: %s\n", line.c_str());
    runDiagnostics().clear();
}

std::string takeDiagnostics()
{
    std::string text;
    for (const std::string& line : runDiagnostics()) text += line + "\n";
    runDiagnostics().clear();
    return text;
}

}  // namespace dev
