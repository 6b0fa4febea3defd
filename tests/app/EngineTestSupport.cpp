#include "tests/app/EngineTestSupport.h"

#include "loader/GLFileQRN.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace enginetest {

using namespace qrnwriter;

std::vector<Unit1::TAttachedBox> StartScene(const TSceneSpec& Spec, tumbler::TGLFreeForm& GLFreeForm1,
                                            tumbler::TGLBaseSceneObject& DCODE1, Unit1::TBackEnd& BackEnd,
                                            std::string& InfoCaption) {
    GLFileQRN::Initialization();
    Unit1::SimTime = 0;
    const TTempFile File(BuildScene(Spec));
    return Unit1::StartUp(GLFreeForm1, DCODE1, BackEnd, File.Name(),
                          [&InfoCaption](const std::string& Caption) { InfoCaption = Caption; });
}

void AddLinkedBoxes(TSceneSpec& Spec) {
    Spec.MeshGroups = {Triangle("A"), Triangle("B")};
    const auto Add = [&Spec](TBodySpec Body, std::vector<int32_t> Links) {
        Spec.Bodies.push_back(std::move(Body));
        Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1), {1, 1, 1}, 1, std::move(Links)});
    };
    Add({"Shown", {-3, 0, 4}, {1, 1, 1}, {0, 0, 1, 1}}, {1});
    Add({"Unlinked", {3, 0, 2}}, {});
    Add({"Linked past the end", {0, 3, 2}}, {2});
}

TRun RunProgram(const std::string& Program, const std::string& Arguments) {
    const std::string Command = "'" + Program + "' " + Arguments + " 2>/dev/null";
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

} // namespace enginetest
