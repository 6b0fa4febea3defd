// SPDX-License-Identifier: MIT
#include "tools/qrninfo/QrnInfo.h"

#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/Streams.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/qrninfo/TextReport.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace qrninfo {

using namespace tumbler;

namespace {

// Printed whole to Out for --help, and passed to cli::UsageErrorText for the text a usage error
// writes to Err.
constexpr const char* kUsage =
    "Usage: qrninfo [--actor] [--no-physics] [--json] FILE\n"
    "Loads the qrn model FILE as the programs load their scene and prints what the load\n"
    "produced: mesh objects, materials, skeleton, animations, the bodies, geometries and\n"
    "joints of its physics description, and its info text.\n"
    "\n"
    "Options:\n"
    "  --actor       load FILE as an animated model, so that its animations are read too\n"
    "  --no-physics  skip the file's physics description\n"
    "  --json        print one JSON object instead of the summary\n"
    "  -h, --help    print this text and exit\n"
    "  --version     print the name and version and exit\n"
    "Exit status: 0 loaded, 1 the load failed, 2 usage error.\n";

// Files collects every argument that is not an option, so that ParseArgs can check after the loop
// that exactly one was given.
struct TOptions {
    bool Actor = false;
    bool NoPhysics = false;
    bool Json = false;
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Files;
};

// Parses Args; returns the problem text on a usage error, "" otherwise.
std::string ParseArgs(const std::vector<std::string>& Args, TOptions& O) {
    // Set by "--": every later argument is taken as a FILE, even one starting with '-' or a second
    // "--".
    bool OptionsEnded = false;
    for (const std::string& A : Args) {
        // An empty argument and a lone "-" are taken as FILE names, not options.
        if (OptionsEnded || A.empty() || A[0] != '-' || A == "-") {
            O.Files.push_back(A);
        } else if (A == "--") {
            OptionsEnded = true;
        } else if (A == "--actor") {
            O.Actor = true;
        } else if (A == "--no-physics") {
            O.NoPhysics = true;
        } else if (A == "--json") {
            O.Json = true;
        } else if (cli::StandardOption(A) == cli::TStandardOption::Help) {
            O.Help = true;
        } else if (cli::StandardOption(A) == cli::TStandardOption::Version) {
            O.Version = true;
        } else {
            return "unknown option " + A;
        }
    }
    // Help and Version skip the FILE count check, so `qrninfo --help a b` is no usage error; an
    // unknown option has already returned inside the loop, even alongside --help.
    if (O.Help || O.Version) return "";
    if (O.Files.empty()) return "no FILE given";
    if (O.Files.size() > 1) return "more than one FILE given";
    return "";
}

} // namespace

TLoadOutcome LoadForReport(const std::string& File, TGLBaseMesh& Mesh, bool WantPhysics,
                           std::vector<uint8_t>* Bytes) {
    // PhysicsWanted is a loader global, set on every call, so each load follows its own caller's
    // choice rather than an earlier one's.
    GLFileQRN::Initialization();
    GLFileQRN::PhysicsWanted = WantPhysics;
    TLoadOutcome Outcome;
    Outcome.File = File;
    // BeepCount is cumulative, so the load's beeps are the difference: 3 before and 5 after gives
    // Beeps 2. It is taken after the try, so a failed load's beeps count too.
    const uint64_t BeepsBefore = BeepCount();
    try {
        if (!Bytes) {
            Mesh.LoadFromFile(File);
        } else {
            std::vector<uint8_t> Read;
            {
                // The inner block closes the file before the load starts. A failure to open or
                // read is caught below like a failed load.
                TFileStream In(File);
                Read.resize(static_cast<size_t>(In.GetSize()));
                In.ReadBuffer(Read.data(), In.GetSize());
            }
            TMemoryStream Memory(std::move(Read));
            Mesh.LoadFromStream(File, Memory);
            *Bytes = Memory.TakeBytes();
        }
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, which std::bad_alloc derives from; in the other order,
        // running out of memory would report E.what() instead of this text.
        Outcome.Error = "the file is too large to be held in memory";
    } catch (const std::exception& E) {
        Outcome.Error = E.what();
        // LoadFailureDetail may give "", which the reports and the Err message then leave out.
        Outcome.ErrorDetail = GLFileQRN::LoadFailureDetail(E);
    } catch (...) {
        Outcome.Error = "unknown exception";
    }
    Outcome.Beeps = BeepCount() - BeepsBefore;
    return Outcome;
}

int RunQrnInfo(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
    TOptions O;
    const std::string Problem = ParseArgs(Args, O);
    if (!Problem.empty()) {
        Err << cli::UsageErrorText("qrninfo", Problem, kUsage);
        return cli::kUsageErrorStatus;
    }
    if (O.Help) {
        Out << kUsage;
        return 0;
    }
    if (O.Version) {
        Out << cli::VersionText("qrninfo");
        return 0;
    }

    // Declared before Mesh, so it is destroyed after it and outlives the pointer stored in
    // Mesh->MaterialLibrary.
    TGLMaterialLibrary Library;
    std::unique_ptr<TGLBaseMesh> Mesh;
    // --actor makes Mesh a TGLActor, which the reports' dynamic_cast needs before they list
    // animations.
    if (O.Actor)
        Mesh = std::make_unique<TGLActor>();
    else
        Mesh = std::make_unique<TGLFreeForm>();
    Mesh->MaterialLibrary = &Library;
    const TLoadOutcome Outcome = LoadForReport(O.Files[0], *Mesh, !O.NoPhysics);

    // The report is written even for a failed load, showing what the loader left, before the error
    // goes to Err with status 1.
    if (O.Json) {
        WriteJsonReport(Out, Outcome, *Mesh);
        Out << '\n';
    } else {
        WriteTextReport(Out, Outcome, *Mesh);
    }
    if (!Outcome.Ok()) {
        Err << "qrninfo: " << *Outcome.Error << '\n';
        if (!Outcome.ErrorDetail.empty()) Err << "qrninfo: " << Outcome.ErrorDetail << '\n';
        return 1;
    }
    // The loader keeps a material whose image file is absent, without its
    // image: the programs show it untextured, which the user should hear of.
    for (int I = 0; I < Library.Materials.Count(); ++I) {
        const TGLLibMaterial& L = Library.Materials.Items(I);
        // An enabled texture with width 0 is the case the text report prints as "image not found";
        // a disabled texture with no image gives no warning.
        if (!L.Material.Texture.Disabled && L.Material.Texture.ImageWidth == 0)
            Err << "qrninfo: warning: material \"" << L.Name
                << "\" has its texture enabled but its image file was not found\n";
    }
    return 0;
}

} // namespace qrninfo
