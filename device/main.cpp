// The process entry: the device starts, then runs the program's WinMain.
#include "core.h"

int main(int argc, char** argv) { return dev::runProgram(argc, argv); }
