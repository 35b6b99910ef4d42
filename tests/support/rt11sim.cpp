// rt11sim.cpp --- runs commands on the real RT-11 system (simh's pdp11) from a test
#include "tests/support/rt11sim.h"

#include <sstream>

#include "tests/support/runprog.h"

namespace {

// Runs a Python script that drives the simulated system and turns its exit status and text into a
// simrun. The script's standard output is cut at lines starting with this mark, giving the command
// and output pairs that output() and messages() later search. Its standard error supplies the
// reason when a probe or run does not succeed.
const char MARK[] = "#### rt11sim: ";

// The script's one line on stderr, "rt11sim: " taken off.
std::string reason(const std::string& err)
{
    std::string line = err.substr(0, err.find('\n'));
    const std::string missing = "rt11sim: missing: ";
    // Only this whole prefix is cut; a line that starts otherwise is returned unchanged.
    if (line.compare(0, missing.size(), missing) == 0)
        return line.substr(missing.size());
    return line;
}

// The commands and what each printed, from the script's output.
std::vector<std::pair<std::string, std::string>> split(const std::string& out)
{
    std::vector<std::pair<std::string, std::string>> parts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // sizeof counts the closing NUL, so 1 is taken off to compare the 14 visible characters.
        // Lines before the first mark belong to no command and are dropped.
        if (line.compare(0, sizeof MARK - 1, MARK) == 0)
            parts.emplace_back(line.substr(sizeof MARK - 1), "");
        else if (!parts.empty())
            parts.back().second += line + "\n";
    }
    return parts;
}

}   // namespace

std::string simrun::output(const std::string& command) const
{
    // A command given twice has two entries, and the first one wins.
    for (const auto& p : outputs)
        if (p.first == command)
            return p.second;
    return "";
}

std::string simrun::messages() const
{
    std::string found;
    for (const auto& p : outputs) {
        std::istringstream lines(p.second);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line[0] == '?')
                found += line + "\n";
    }
    return found;
}

std::string rt11sim_missing(const std::string& script, const std::string& pack)
{
    std::string python = onpath("python3");
    if (python.empty())
        return "python3 is not on PATH";
    runresult r = runprog(python, {script, "--pack", pack, "--probe"});
    if (r.status == 0)
        return "";
    return r.err.empty() ? "rt11sim.py --probe ended with status " + std::to_string(r.status) : reason(r.err);
}

simrun rt11sim_run(const std::string& script, const std::string& pack, const std::string& volume,
                   const std::vector<std::string>& commands, const std::string& date, int seconds,
                   const std::string& diskette)
{
    simrun s;
    std::string python = onpath("python3");
    if (python.empty()) {
        // The same status the script uses for something missing, so callers need not tell the two
        // cases apart.
        s.status = 2;
        s.missing = "python3 is not on PATH";
        return s;
    }
    std::vector<std::string> args = {script, "--pack", pack, "--date", date, "--deadline", std::to_string(seconds)};
    if (!volume.empty()) {
        args.push_back("--volume");
        args.push_back(volume);
    }
    if (!diskette.empty()) {
        args.push_back("--diskette");
        args.push_back(diskette);
    }
    args.push_back("--");
    args.insert(args.end(), commands.begin(), commands.end());
    // The script ends simh at its own deadline; this one is for the script.
    runresult r = runprog(python, args, {}, "", seconds + 20);
    s.status = r.status;
    // Split whatever the status, so a failed run still keeps what its commands printed before it
    // ended.
    s.outputs = split(r.out);
    // Status 2 fills missing and other nonzero ones fill error, including 137 (128 + 9) when
    // runprog kills the script.
    if (r.status == 2)
        s.missing = reason(r.err);
    else if (r.status != 0)
        s.error = r.err.empty() ? "rt11sim.py ended with status " + std::to_string(r.status) : r.err;
    return s;
}
