// Running a real program for zeb-data's tests: zeb-data itself on a
// device, or a tool that reads what it wrote (ledger, hledger,
// bean-check), with what it printed and how it ended.
#pragma once

#include "support/files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace zebtest {

struct Ran {
    int code = -1;  // the exit status, -1 when it did not exit
    std::string out, err;
};

// Runs argv[0] (found on PATH) with the environment and ZEB_DEVICE_DIR set
// to deviceDir when one is given.
inline Ran RunProgram(const std::vector<std::string>& argv, const std::string& deviceDir = "",
                      const std::string& input = "")
{
    TempDir io("run");
    writeFile(io.path() + "/in", input);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("ZEB_DEVICE_DIR=", 0) != 0)
            env.emplace_back(*e);
    if (!deviceDir.empty())
        env.push_back("ZEB_DEVICE_DIR=" + deviceDir);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((io.path() + "/in").c_str(), O_RDONLY);
        int out = open((io.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((io.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    Ran r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(io.path() + "/out");
    r.err = readFile(io.path() + "/err");
    return r;
}

// Whether a program is on PATH.
inline bool OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    return false;
}

}  // namespace zebtest
