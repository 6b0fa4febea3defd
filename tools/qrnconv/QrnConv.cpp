// SPDX-License-Identifier: MIT
#include "tools/qrnconv/QrnConv.h"

#include "app/Engines.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/qrnconv/Export.h"
#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/IsolatedImport.h"
#include "tools/qrnconv/OutputFile.h"
#include "tools/qrnconv/PhysicsBake.h"
#include "tools/qrnconv/Summary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

// The help text: printed alone to Out for -h/--help, and handed to cli::UsageErrorText with the
// message of every usage error. Its exit-status line describes the three outcomes RunQrnConv
// returns: 0 after a write, 1 after a caught conversion failure, and cli::kUsageErrorStatus for a
// TUsageError.
constexpr const char* kUsage =
    "Usage: qrnconv IN OUT.qrn [--physics boxes] [--density D] [--ground NAME] [--drop H]\n"
    "                          [--engine ode|newton] [--info TEXT] [--scale S] [--up z|y]\n"
    "                          [--force] [--json]\n"
    "       qrnconv IN.qrn OUT.glb|.gltf|.obj [--physics-poses N] [--engine ode|newton]\n"
    "                          [--no-physics] [--meshes] [--embed] [--up z|y] [--force] [--json]\n"
    "       qrnconv IN.qrn OUT.glb|.gltf --physics-bake N [--engine ode|newton] [--fps F]\n"
    "                          [--key-tolerance T | --no-reduce] [--embed] [--up z|y] [--force] [--json]\n"
    "Brings models into qrn scenes and takes qrn scenes out to the common interchange formats.\n"
    "Import reads any model the Open Asset Import library reads and writes a qrn scene;\n"
    "a glTF file's own rigid bodies (KHR_physics_rigid_bodies) become its bodies.\n"
    "Export writes the meshes and materials of a qrn scene in the format OUT's extension\n"
    "names; a scene with bodies as the programs show it before Start, every box's mesh at\n"
    "its starting pose. glTF output carries its images (a .glb inside, a .gltf in new files\n"
    "beside it).\n"
    "\n"
    "Import options:\n"
    "  --physics boxes    a body and a box geometry for every mesh node\n"
    "  --density D        body mass is D times the box volume (default 1)\n"
    "  --ground NAME      the node that becomes the static World body (a node named\n"
    "                     \"World\" in any case is the ground without it; with a glTF\n"
    "                     file's own physics, else its largest static collider below\n"
    "                     all others)\n"
    "  --engine NAME      with a glTF file's own physics: the engine whose Mass rule\n"
    "                     the masses are written for, ode (the default) or newton\n"
    "  --drop H           lifts every other body H along +Z\n"
    "  --info TEXT        the scene's info text\n"
    "  --scale S          multiplies every length by S (default 1)\n"
    "  --up z|y           the input's up axis (default y for glTF and COLLADA, else z)\n"
    "Export options:\n"
    "  --physics-poses N  steps the scene's physics N more times first\n"
    "  --physics-bake N   adds an animation of the boxes over N more steps (glTF only)\n"
    "  --engine NAME      the engine that builds and steps it: ode (the default) or newton\n"
    "  --no-physics       glTF output without the scene's rigid bodies (written by default\n"
    "                     with the Khronos physics extensions)\n"
    "  --fps F            bake keys F times a simulated second (default 50: every\n"
    "                     0.02 s step; else every nearest whole number of steps)\n"
    "  --key-tolerance T  drops keys that interpolation gives back within about T\n"
    "                     (scene units, default 0.001)\n"
    "  --no-reduce        keeps a key for every sample\n"
    "  --meshes           the mesh objects as stored instead, without physics\n"
    "  --embed            a .gltf carries its images inside itself\n"
    "  --up z|y           the output's up axis (default y for glTF, else z)\n"
    "Options of both:\n"
    "  --json             print the summary as one JSON object\n"
    "  --force            let files written beside OUT (images, .bin, .mtl) replace files\n"
    "                     of those names\n"
    "  -h, --help         print this text and exit\n"
    "  --version          print the name and version and exit\n"
    "Exit status: 0 written, 1 the conversion failed (nothing written), 2 usage error.\n";

// Thrown only while parsing arguments. It does not derive from std::exception, so only the
// TUsageError catch around ParseArgs in RunQrnConv handles it and turns it into a usage error
// status.
struct TUsageError {
    std::string Message;
};

// The parsed command line. ImportOnly and ExportOnly list the side-specific options in the order
// given, so ParseArgs can name the first one used on the wrong side. BakeOnly lists those that
// mean something only with --physics-bake. --up, --engine and --force set both sides and go in
// neither list.
struct TOptions {
    std::vector<std::string> Files;
    TImportOptions Import;
    TExportOptions Export;
    bool Json = false;
    bool Help = false;
    bool Version = false;
    bool Force = false;
    bool EngineGiven = false;
    std::vector<std::string> ImportOnly, ExportOnly; // options given, by side
    std::vector<std::string> BakeOnly;               // options of a bake only
};

// The last extension in lower case: "Scene.QRN" gives ".qrn", and a name without one gives "".
// Each char is passed to tolower as unsigned char, so bytes above 127 are well defined.
std::string LowerExtension(const std::string& Name) {
    std::string Ext = fs::path(Name).extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    return Ext;
}

bool IsQrn(const std::string& Name) {
    return LowerExtension(Name) == ".qrn";
}

bool IsGltf(const std::string& Name) {
    const std::string Ext = LowerExtension(Name);
    return Ext == ".glb" || Ext == ".gltf";
}

// Positive is passed through to cli::ParseFinite. The error message names the option and quotes
// the rejected text.
double ParseNumber(const std::string& Option, const std::string& Text, bool Positive) {
    if (const auto V = cli::ParseFinite(Text, Positive)) return *V;
    throw TUsageError{Option + " needs a " + (Positive ? "positive " : "") + "finite number, not \"" + Text +
                      "\""};
}

TUpAxis ParseUp(const std::string& Text) {
    if (Text == "z" || Text == "Z") return TUpAxis::Z;
    if (Text == "y" || Text == "Y") return TUpAxis::Y;
    throw TUsageError{"--up takes z or y, not \"" + Text + "\""};
}

// Works in two passes. The loop sorts arguments into files and options, with a later repeat of an
// option overwriting the earlier value. The checks after it then test direction, the side of each
// option and exclusions. An empty argument, a bare "-", anything not starting with '-', and
// everything after "--" count as files.
TOptions ParseArgs(const std::vector<std::string>& Args) {
    TOptions O;
    bool OptionsEnded = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        if (OptionsEnded || A.empty() || A[0] != '-' || A == "-") {
            O.Files.push_back(A);
            continue;
        }
        const auto Value = [&]() -> const std::string& {
            if (I + 1 >= Args.size()) throw TUsageError{A + " needs a value"};
            return Args[++I];
        };
        if (A == "--") {
            OptionsEnded = true;
        } else if (cli::StandardOption(A) == cli::TStandardOption::Help) {
            O.Help = true;
        } else if (cli::StandardOption(A) == cli::TStandardOption::Version) {
            O.Version = true;
        } else if (A == "--json") {
            O.Json = true;
        } else if (A == "--force") {
            // Sets both the top-level Force, which the import write uses, and Export.Force, which
            // is passed on to the export.
            O.Force = O.Export.Force = true;
        } else if (A == "--meshes") {
            O.Export.Meshes = true;
            O.ExportOnly.push_back(A);
        } else if (A == "--embed") {
            O.Export.Embed = true;
            O.ExportOnly.push_back(A);
        } else if (A == "--up") {
            // One axis for both sides. Only the side matching the direction ever reads it.
            O.Import.Up = O.Export.Up = ParseUp(Value());
        } else if (A == "--physics") {
            const std::string& V = Value();
            if (V != "boxes") throw TUsageError{"--physics takes boxes, not \"" + V + "\""};
            O.Import.PhysicsBoxes = true;
            O.ImportOnly.push_back(A);
        } else if (A == "--density") {
            O.Import.Density = ParseNumber(A, Value(), true);
            O.ImportOnly.push_back(A);
        } else if (A == "--ground") {
            O.Import.Ground = Value();
            if (O.Import.Ground.empty()) throw TUsageError{"--ground needs a node name"};
            O.ImportOnly.push_back(A);
        } else if (A == "--drop") {
            O.Import.Drop = ParseNumber(A, Value(), false);
            O.ImportOnly.push_back(A);
        } else if (A == "--info") {
            O.Import.Info = Value();
            O.ImportOnly.push_back(A);
        } else if (A == "--scale") {
            O.Import.Scale = ParseNumber(A, Value(), true);
            O.ImportOnly.push_back(A);
        } else if (A == "--physics-poses") {
            const std::string& V = Value();
            const auto N = cli::ParseWhole(V, 0, cli::kMaxSteps);
            if (!N)
                throw TUsageError{"--physics-poses needs a whole number from 0 to " +
                                  std::to_string(cli::kMaxSteps) + ", not \"" + V + "\""};
            O.Export.PhysicsPoses = *N;
            O.ExportOnly.push_back(A);
        } else if (A == "--physics-bake") {
            const std::string& V = Value();
            // The lower bound of 1 means Bake.Steps > 0 later holds exactly when --physics-bake
            // was given.
            const auto N = cli::ParseWhole(V, 1, kMaxBakeSteps);
            if (!N)
                throw TUsageError{"--physics-bake needs a whole number of steps from 1 to " +
                                  std::to_string(kMaxBakeSteps) + ", not \"" + V + "\""};
            O.Export.Bake.Steps = *N;
            O.ExportOnly.push_back(A);
        } else if (A == "--fps") {
            O.Export.Bake.KeysPerSecond = ParseNumber(A, Value(), true);
            O.ExportOnly.push_back(A);
            O.BakeOnly.push_back(A);
        } else if (A == "--key-tolerance") {
            const std::string& V = Value();
            // Unlike the other numbers, 0 is accepted here, so only a negative or non-finite value
            // is rejected.
            const auto T = cli::ParseFinite(V);
            if (!T || *T < 0)
                throw TUsageError{"--key-tolerance needs a finite number of at least 0, not \"" + V + "\""};
            O.Export.Bake.Tolerance = *T;
            O.ExportOnly.push_back(A);
            O.BakeOnly.push_back(A);
        } else if (A == "--no-reduce") {
            O.Export.Bake.Reduce = false;
            O.ExportOnly.push_back(A);
            O.BakeOnly.push_back(A);
        } else if (A == "--engine") {
            // Sets the engine on both sides because both use it, so it is kept out of the side
            // lists. EngineGiven records it for the --meshes check.
            O.Export.Engine = O.Import.Engine = Value();
            if (!Unit1::IsEngineName(O.Export.Engine))
                throw TUsageError{"unknown engine \"" + O.Export.Engine + "\""};
            O.EngineGiven = true;
        } else if (A == "--no-physics") {
            O.Export.Physics = false;
            O.ExportOnly.push_back(A);
        } else {
            throw TUsageError{"unknown option " + A};
        }
    }
    // Help and version need no files, so "qrnconv --help" succeeds even if other arguments would
    // fail the checks below.
    if (O.Help || O.Version) return O;
    if (O.Files.size() != 2)
        throw TUsageError{O.Files.size() < 2 ? "IN and OUT are needed" : "too many files"};
    // The direction comes from which file is .qrn. "a.qrn b.qrn" and "a.obj b.glb" are both
    // rejected, and a .qrn OUT means an import.
    const bool ToQrn = IsQrn(O.Files[1]), FromQrn = IsQrn(O.Files[0]);
    if (ToQrn == FromQrn)
        throw TUsageError{ToQrn ? "IN and OUT are both qrn files" : "either IN or OUT must be a .qrn file"};
    if (ToQrn && !O.ExportOnly.empty()) throw TUsageError{O.ExportOnly.front() + " is an export option"};
    if (FromQrn && !O.ImportOnly.empty()) throw TUsageError{O.ImportOnly.front() + " is an import option"};
    // --meshes writes the stored meshes without physics, so anything that selects or steps an
    // engine conflicts with it.
    if (O.Export.Meshes) {
        if (O.EngineGiven) throw TUsageError{"--engine and --meshes exclude each other"};
        for (const std::string& A : O.ExportOnly)
            if (A == "--physics-poses" || A == "--physics-bake")
                throw TUsageError{A + " and --meshes exclude each other"};
    }
    if (O.Export.Bake.Steps > 0) {
        if (std::find(O.ExportOnly.begin(), O.ExportOnly.end(), "--physics-poses") != O.ExportOnly.end())
            throw TUsageError{"--physics-bake and --physics-poses exclude each other"};
        if (!IsGltf(O.Files[1])) throw TUsageError{"--physics-bake writes .glb or .gltf files only"};
        // --fps is still allowed with --no-reduce; only a tolerance has no use once reduction is
        // off.
        if (!O.Export.Bake.Reduce &&
            std::find(O.BakeOnly.begin(), O.BakeOnly.end(), "--key-tolerance") != O.BakeOnly.end())
            throw TUsageError{"--key-tolerance and --no-reduce exclude each other"};
    } else if (!O.BakeOnly.empty()) {
        throw TUsageError{O.BakeOnly.front() + " needs --physics-bake"};
    }
    // Without --physics boxes, --density and --drop are always rejected. --ground is still allowed
    // for a glTF input.
    if (!O.Import.PhysicsBoxes) {
        for (const std::string& A : O.ImportOnly)
            if (A == "--density" || A == "--drop") throw TUsageError{A + " needs --physics boxes"};
        // A glTF file may bring physics of its own, whose ground it names.
        if (!O.Import.Ground.empty() && !IsGltf(O.Files[0]))
            throw TUsageError{"--ground needs --physics boxes (or a glTF file with physics of its own)"};
    }
    // The error_code overload returns false when either path cannot be resolved, as with an OUT
    // not yet created, so only two existing names of one file are rejected.
    std::error_code Error;
    if (fs::equivalent(O.Files[0], O.Files[1], Error)) throw TUsageError{"IN and OUT are the same file"};
    return O;
}

// Progress on one terminal line, redrawn when the whole percentage changes.
class TProgressLine {
  public:
    // When Enabled is false, Show does nothing. The destructor clears the line, so leaving
    // RunQrnConv by any path removes it.
    TProgressLine(std::ostream& Err, bool Enabled) : FErr(Err), FEnabled(Enabled) {}
    ~TProgressLine() { Clear(); }
    void Show(const char* Stage, double Fraction) {
        if (!FEnabled) return;
        // The fraction is clamped, then truncated: 0.999 shows 99%, and 1.5 shows 100%.
        const int Percent = static_cast<int>(std::clamp(Fraction, 0.0, 1.0) * 100);
        // Frequent calls with the same stage and whole percentage write nothing, so the terminal
        // is redrawn at most about a hundred times per stage.
        if (Stage == FStage && Percent == FPercent) return;
        FStage = Stage;
        FPercent = Percent;
        // "\r" goes back to the start of the line and "\x1b[K" erases what a longer earlier line
        // left behind.
        FErr << "\rqrnconv: " << Stage << " " << Percent << "%\x1b[K" << std::flush;
        FShown = true;
    }
    void Clear() {
        // Run before anything else is written to Err, so a message starts on an empty line instead
        // of after the percentage.
        if (FShown) FErr << "\r\x1b[K" << std::flush;
        FShown = false;
    }

  private:
    std::ostream& FErr;
    bool FEnabled;
    bool FShown = false;
    std::string FStage;
    // -1 never equals a clamped percentage, so the first Show always draws.
    int FPercent = -1;
};

// The scene and the images it names, written into a staging folder and moved
// in place together. Returns the bytes written.
uint64_t WriteWithCompanions(const fs::path& Target, const std::vector<uint8_t>& Bytes,
                             const std::vector<TCompanionFile>& Companions, bool Force) {
    // Companions are staged first and the scene last. Commit is given no Owned set, so an existing
    // companion with other bytes is an error unless --force. If any write or the commit throws,
    // the staging folder's destructor removes what was staged. The return value is the scene's
    // size plus every companion's.
    TStagingFolder Staging(fs::absolute(Target));
    uint64_t Written = Bytes.size();
    for (const TCompanionFile& C : Companions) {
        WriteFileWhole(Staging.StagedPath(C.Name), C.Bytes);
        Written += C.Bytes.size();
    }
    WriteFileWhole(Staging.StagedPath(), Bytes);
    Staging.Commit(Force);
    return Written;
}

// Compact JSON; bytes of names that are not UTF-8 become U+FFFD.
std::string JsonText(const nlohmann::ordered_json& J) {
    return J.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

// Returns the exit status. Out receives help, version, the summary line or JSON, and Err receives
// progress, warnings and errors. An import is run isolated and then written here; an export is
// given Target and nothing is written on that path here.
int RunQrnConv(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, bool Progress) {
    TOptions O;
    try {
        // Only parsing raises TUsageError. Conversion failures are caught separately below and
        // give status 1.
        O = ParseArgs(Args);
    } catch (const TUsageError& E) {
        Err << cli::UsageErrorText("qrnconv", E.Message, kUsage);
        return cli::kUsageErrorStatus;
    }
    if (O.Help) {
        Out << kUsage;
        return 0;
    }
    if (O.Version) {
        Out << cli::VersionText("qrnconv");
        return 0;
    }
    const std::string& In = O.Files[0];
    const std::string& Target = O.Files[1];
    TProgressLine Line(Err, Progress);
    const auto ShowProgress = [&Line](const char* Stage, double Fraction) { Line.Show(Stage, Fraction); };
    TSummary Summary;
    std::vector<std::string> Warnings;
    try {
        // OUT's extension picks the direction. ParseArgs has already made sure exactly one of the
        // two files is .qrn.
        if (IsQrn(Target)) {
            O.Import.Progress = ShowProgress;
            TImportOutput Result = ImportIsolated(In, Target, O.Import);
            // Switches the progress line to the writing stage, since the import stages ended
            // before this point.
            Line.Show("writing", 0);
            Summary = Result.Summary;
            Summary.Bytes = WriteWithCompanions(Target, Result.Bytes, Result.Companions, O.Force);
            Warnings = std::move(Result.Warnings);
        } else {
            O.Export.Progress = ShowProgress;
            TExportResult Result = ExportModel(In, Target, O.Export);
            Summary = Result.Summary;
            Warnings = std::move(Result.Warnings);
        }
    } catch (const std::bad_alloc&) {
        Line.Clear();
        Err << "qrnconv: out of memory\n";
        if (O.Json) Out << JsonText({{"ok", false}, {"error", "out of memory"}}) << "\n";
        return 1;
    } catch (const std::exception& E) {
        Line.Clear();
        Err << "qrnconv: " << E.what() << "\n";
        if (O.Json) Out << JsonText({{"ok", false}, {"error", E.what()}}) << "\n";
        return 1;
    }
    // Cleared before the warnings, so the first warning does not share a line with the percentage.
    Line.Clear();
    for (const std::string& W : Warnings)
        Err << "qrnconv: warning: " << W << "\n";
    if (O.Json) {
        // ordered_json keeps insertion order: ok, input and output, then the summary figures, then
        // warnings, which is an empty array when there are none.
        nlohmann::ordered_json J{{"ok", true}, {"input", In}, {"output", Target}};
        const nlohmann::ordered_json Figures = SummaryJson(Summary);
        for (const auto& [Key, Value] : Figures.items())
            J[Key] = Value;
        J["warnings"] = Warnings;
        Out << JsonText(J) << "\n";
    } else {
        // Without --json, the result is one line: OUT, a colon, then the summary.
        Out << Target << ": " << SummaryLine(Summary) << "\n";
    }
    return 0;
}

} // namespace qrnconv
