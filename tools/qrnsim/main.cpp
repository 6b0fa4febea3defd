// SPDX-License-Identifier: MIT
// qrnsim: builds the physics world of a `qrn` file exactly as the main
// window's start-up does, without a window, takes more steps, and prints the
// pose of every box.
//
//   qrnsim [--engine ode|newton] [--steps N] [--json] FILE
//
// Exit status: 0 after a successful start-up, 1 when it or a step failed
// (the message also on standard error; an engine that stopped or ran out of
// memory is a failure), 2 on a usage error. A limit the world reached that
// changed the simulation without stopping it (too many contacts in a step)
// is said on standard error, once.

#include "app/Engines.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/float32json/Float32Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

// ODE's box geometries stay allocated until the process ends (the space does
// not free them, nothing else does), so a leak checker is told to pass over
// what ODE allocated. Without one this function is never called.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "Usage: qrnsim [--engine ode|newton] [--steps N] [--json] FILE\n"
    "Builds the physics world of the qrn scene FILE as the programs do at start (one step),\n"
    "without a window, takes N more steps and prints the pose of every box.\n"
    "\n"
    "Options:\n"
    "  --engine NAME  ode (the default), the engine of tumbler_a, or newton, that of tumbler_b\n"
    "  --steps N      the steps taken after the start, from 0 (the default) to 2147483647\n"
    "  --json         print one JSON object instead of the table\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the name and version and exit\n"
    "Exit status: 0 simulated, 1 the start or a step failed, 2 usage error.\n";

struct TOptions {
    std::string Engine = Unit1::EngineNames().front();
    long long Steps = 0;
    bool AsJson = false;
    std::string FileName;
};

[[noreturn]] void UsageError(const std::string& Message) {
    std::cerr << cli::UsageErrorText("qrnsim", Message, kUsage);
    std::exit(cli::kUsageErrorStatus);
}

TOptions ParseArguments(int Argc, char** Argv) {
    TOptions Options;
    bool HaveFile = false;
    bool OptionsEnded = false; // after "--", as the other tools: a FILE starting with '-'
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if (!OptionsEnded && Arg == "--") {
            OptionsEnded = true;
        } else if (OptionsEnded) {
            if (HaveFile) UsageError("only one FILE may be given");
            Options.FileName = Arg;
            HaveFile = true;
        } else if (cli::StandardOption(Arg) == cli::TStandardOption::Help) {
            std::cout << kUsage;
            std::exit(0);
        } else if (cli::StandardOption(Arg) == cli::TStandardOption::Version) {
            std::cout << cli::VersionText("qrnsim");
            std::exit(0);
        } else if (Arg == "--json") {
            Options.AsJson = true;
        } else if (Arg == "--engine" || Arg == "--steps") {
            if (I + 1 >= Argc) UsageError(Arg + " needs a value");
            const std::string Value = Argv[++I];
            if (Arg == "--engine") {
                if (!Unit1::IsEngineName(Value)) UsageError("unknown engine \"" + Value + "\"");
                Options.Engine = Value;
            } else {
                const auto Steps = cli::ParseWhole(Value, 0, cli::kMaxSteps);
                if (!Steps)
                    UsageError("--steps needs a whole number from 0 to " + std::to_string(cli::kMaxSteps) +
                               ", not \"" + Value + "\"");
                Options.Steps = *Steps;
            }
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            UsageError("unknown option " + Arg);
        } else {
            if (HaveFile) UsageError("only one FILE may be given");
            Options.FileName = Arg;
            HaveFile = true;
        }
    }
    if (!HaveFile) UsageError("FILE is missing");
    return Options;
}

// The report as compact float32 JSON, as qrninfo writes it: every float32 in
// the shortest decimal that reads back as that float32 (whole numbers with
// ".0"), NaN and the infinities as strings; simTime, a double, in the
// shortest decimal that reads back as that double.
std::string Dump(const Json& J) {
    if (!J.is_object()) return float32json::DumpJson(J);
    std::string Out = "{";
    for (const auto& [Key, Value] : J.items()) {
        if (Out.size() > 1) Out += ',';
        Out += float32json::DumpJson(Json(Key)) + ':';
        if (Key == "simTime") {
            char Text[32];
            const auto Result = std::to_chars(Text, Text + sizeof Text, Value.get<double>());
            Out.append(Text, Result.ptr);
            if (std::string_view(Text, Result.ptr).find_first_of(".e") == std::string_view::npos) Out += ".0";
        } else {
            Out += float32json::DumpJson(Value);
        }
    }
    return Out + "}";
}

int Fail(const TOptions& Options, const std::string& Message) {
    std::cerr << "qrnsim: " << Message << "\n";
    if (Options.AsJson) std::cout << Dump(Json{{"ok", false}, {"error", Message}}) << "\n";
    return 1;
}

// A number of the report in its shortest text: float32 values (the
// matrices) as float32, others as double.
template <typename T> std::string NumberText(const Json& V) {
    if (V.is_string()) return V.get<std::string>();
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, static_cast<T>(V.get<double>()));
    return std::string(Text, Result.ptr);
}

void PrintTable(const Json& Report) {
    std::cout << "engine " << Report["engine"].get<std::string>() << ", steps " << Report["steps"]
              << ", simTime " << NumberText<double>(Report["simTime"]) << "\n"
              << "bodys " << Report["bodys"] << ", geoms " << Report["geoms"] << ", joints "
              << Report["joints"] << "\n";
    int Index = 0;
    for (const Json& Box : Report["boxes"]) {
        std::cout << "box " << Index++ << ": body " << Box["body"] << ", geom " << Box["geom"] << ", mesh "
                  << (Box["mesh"].is_null() ? std::string("none") : Box["mesh"].dump()) << "\n";
        const Json& M = Box["matrix"];
        for (int Row = 0; Row < 4; ++Row) {
            std::cout << "   ";
            for (int Col = 0; Col < 4; ++Col)
                std::cout << " " << NumberText<float>(M[static_cast<size_t>(4 * Row + Col)]);
            std::cout << "\n";
        }
    }
}

} // namespace

int main(int Argc, char** Argv) {
    const TOptions Options = ParseArguments(Argc, Argv);
    GLFileQRN::Initialization();

    tumbler::TGLMaterialLibrary GLMaterialLibrary;
    tumbler::TGLFreeForm GLFreeForm1;
    GLFreeForm1.MaterialLibrary = &GLMaterialLibrary;
    tumbler::TGLDummyCube DCODE1;
    // Declared last so that the world goes before the visual copies.
    const std::unique_ptr<Unit1::TBackEnd> BackEnd = Unit1::MakeBackEnd(Options.Engine);

    std::vector<Unit1::TAttachedBox> Boxes;
    try {
        Boxes = Unit1::StartUp(GLFreeForm1, DCODE1, *BackEnd, Options.FileName, nullptr);
        for (long long I = 0; I < Options.Steps; ++I)
            BackEnd->Step();
    } catch (const std::exception& E) {
        return Fail(Options, E.what());
    }
    if (const std::string Notice = BackEnd->TakeNotice(); !Notice.empty())
        std::cerr << "qrnsim: " << Options.FileName << ": " << Notice << "\n";

    Json Report;
    Report["engine"] = Options.Engine;
    Report["steps"] = Options.Steps + 1;
    Report["simTime"] = Unit1::ClockTime(Options.Steps + 1, BackEnd->ClockIncrement(), Unit1::SimTime);
    Report["bodys"] = GLFileQRN::Bodys.size();
    Report["geoms"] = GLFileQRN::Geoms.size();
    Report["joints"] = GLFileQRN::Joints.size();
    Json List = Json::array();
    for (size_t I = 0; I < Boxes.size(); ++I) {
        const tumbler::TMatrix4f M = BackEnd->BoxMatrix(static_cast<int>(I));
        Json Matrix = Json::array();
        for (const auto& Row : M)
            for (float V : Row)
                Matrix.push_back(float32json::FloatJson(V));
        List.push_back(Json{{"body", Boxes[I].Body},
                            {"geom", Boxes[I].Geom},
                            {"mesh", Boxes[I].Mesh >= 0 ? Json(Boxes[I].Mesh) : Json(nullptr)},
                            {"matrix", std::move(Matrix)}});
    }
    Report["boxes"] = std::move(List);

    if (Options.AsJson)
        std::cout << Dump(Report) << "\n";
    else
        PrintTable(Report);
    BackEnd->Destroy();
    BackEnd->Release();
    return 0;
}
