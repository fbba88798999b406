// The steps of a walk: what a user does, one line of text each, so that a
// walk can be printed, shrunk and kept as a fixture. A step names rows by
// their place in the list shown, taken modulo the rows there are, so that
// a step still means something after the steps before it were dropped.
//
//   insert  via=tools|menu sym=.. ex=N shares=.. price=.. comm=.. date=MMDDYY acct=.. last=..
//   edit    row=N [sym=..] [ex=N] [shares=..] ...   fields left out stay as shown
//   delete  row=N ok=0|1
//   speed   ex=N list=..
//   view    to=quotes|portfolio|summary
//   sort    col=N
//   refresh mode=good|odd|error|cut seed=N
//   options which=quotes|portfolio toggle=MASK apply=0|1
//   clock   days=N
//   restart
//   kill    delay=MICROSECONDS    an insert whose save is cut by kill -9
//   data    what=quotes|lots|both replace=0|1 [dry=1]
//   plant   sym=..                a record put into the quote file between runs
//   backup                        zeb-data backup between runs
//   restore [running=1]           zeb-data restore of the last backup (refused while zeb runs)
//
// Values are written with %XX for a space, "%" and "=" and bytes outside
// printable ASCII, so a line splits on spaces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace walk {

struct Step {
    std::string kind;
    std::map<std::string, std::string> args;
    bool has(const std::string& k) const { return args.count(k) != 0; }
    std::string get(const std::string& k, const std::string& otherwise = "") const
    {
        auto it = args.find(k);
        return it == args.end() ? otherwise : it->second;
    }
    long long num(const std::string& k, long long otherwise = 0) const;
};

std::string FormatStep(const Step& s);
bool ParseStep(const std::string& line, Step& s);  // false for a blank or comment line

// What the walk may do: the temporary switches that keep it off paths
// whose mends are not in yet.
struct Switches {
    bool lfOnlyLines = true;       // answer lines ended by LF alone

};

// A walk of n steps from a seed.
std::vector<Step> Generate(uint64_t seed, int n, const Switches& sw);

}  // namespace walk
