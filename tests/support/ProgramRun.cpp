#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace testsupport {

TRun RunProgram(const std::string& Program, const std::string& Arguments, TCollected Collected) {
    const std::string Command = "'" + Program + "' " + Arguments +
                                (Collected == TCollected::Output ? " 2>/dev/null" : " 2>&1 >/dev/null");
    TRun Run;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return Run;
    char Buffer[4096];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        Run.Output.append(Buffer, N);
    const int Status = pclose(Pipe);
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Run;
}

std::vector<std::vector<float>> RawMatrices(const std::string& Text) {
    std::vector<std::vector<float>> Out;
    const std::string Key = "\"matrix\":[";
    for (size_t P = Text.find(Key); P != std::string::npos; P = Text.find(Key, P)) {
        P += Key.size();
        const size_t End = Text.find(']', P);
        if (End == std::string::npos) break;
        std::vector<float>& M = Out.emplace_back();
        while (P < End) {
            const size_t Comma = std::min(Text.find(',', P), End);
            float V = 0;
            const auto Result = std::from_chars(Text.data() + P, Text.data() + Comma, V);
            M.push_back(Result.ec == std::errc() && Result.ptr == Text.data() + Comma ? V : std::nanf(""));
            P = Comma + 1;
        }
    }
    return Out;
}

} // namespace testsupport
