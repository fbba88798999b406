// The demo's process entry: the device runs the demo's WinMain; once the
// terminal is given back, what the dialog read is printed on standard
// output.
#include "core.h"

#include <cstdio>
#include <cstdlib>

extern WCHAR DemoOutput[];

int main(int argc, char** argv)
{
    // The demo asks no quotes of anyone.
    setenv("ZEB_QUOTE_SERVER", "direct", 0);
    int rc = dev::runProgram(argc, argv);
    std::fputs(dev::toUtf8(DemoOutput).c_str(), stdout);
    std::fflush(stdout);
    return rc;
}
