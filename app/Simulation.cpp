// SPDX-License-Identifier: MIT
#include "app/Simulation.h"

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace Unit1 {

using namespace tumbler;

double SimTime = 0;

namespace {

// A new free form, last child of DCODE1, sharing the loaded component's
// material library and holding a plain copy of mesh object Mesh. The copy
// shares the mesh's vertex, index and face-group storage (the lists copy on
// write, and copies are never changed), so a file whose bodies link one large
// mesh costs its size once, not once per body.
TGLFreeForm& MakeVisualCopy(const TGLBaseMesh& GLFreeForm1, TGLBaseSceneObject& DCODE1, int Mesh) {
    TGLFreeForm& Copy = DCODE1.AddNewChild<TGLFreeForm>();
    Copy.MaterialLibrary = GLFreeForm1.MaterialLibrary;
    TMeshObject::CreateOwned(Copy.MeshObjects).Assign(GLFreeForm1.MeshObjects.Items(Mesh));
    Copy.StructureChanged();
    return Copy;
}

// After a failure part way through building the world: the world goes
// (a broken one as far as its engine allows), then the back-end's list of
// boxes, then the visual copies made from CopiesBefore on, so that nothing
// of a half-built world is drawn or stepped. Its own failures are dropped:
// the one that ended the start-up is the one to report.
void DiscardWorld(TBackEnd& BackEnd, TGLBaseSceneObject& DCODE1, int CopiesBefore) noexcept {
    try {
        BackEnd.Destroy();
        BackEnd.Release();
    } catch (...) {
    }
    DCODE1.DeleteChildrenFrom(CopiesBefore);
}

// True when E is an allocation failure, or a failure that replaced one (the
// loader's one report of a failed load carries the failure it replaced).
bool OutOfMemory(const std::exception& E) {
    if (dynamic_cast<const std::bad_alloc*>(&E)) return true;
    try {
        std::rethrow_if_nested(E);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::exception& Inner) {
        return OutOfMemory(Inner);
    } catch (...) {
    }
    return false;
}

// Gives back what start-up took, so that the memory it ran out of is there
// again for the message that reports it: the world (before the copies it
// moves), the visual copies and the loaded meshes and skeleton.
void ReleaseStartUp(TGLFreeForm& GLFreeForm1, TGLBaseSceneObject& DCODE1, TBackEnd& BackEnd) noexcept {
    try {
        if (BackEnd.WorldExists()) BackEnd.Destroy();
    } catch (...) {
        // The engine could not tear its world down: it keeps its memory,
        // and the copies must stay for it.
        return;
    }
    DCODE1.DeleteChildren();
    GLFreeForm1.MeshObjects.Clear();
    GLFreeForm1.Skeleton.Clear();
    GLFreeForm1.StructureChanged();
}

} // namespace

std::vector<TAttachedBox> StartUp(TGLFreeForm& GLFreeForm1, TGLBaseSceneObject& DCODE1, TBackEnd& BackEnd,
                                  const std::string& FileName,
                                  const std::function<void(const std::string&)>& SetInfoCaption) {
    try {
        GLFileQRN::PhysicsWanted = true;
        GLFreeForm1.LoadFromFile(FileName);
        return BuildWorld(GLFreeForm1, DCODE1, BackEnd, SetInfoCaption);
    } catch (const std::exception& E) {
        if (!OutOfMemory(E)) throw;
        ReleaseStartUp(GLFreeForm1, DCODE1, BackEnd);
        throw EOutOfMemory();
    }
}

double ClockTime(long long Steps, double Increment, double Clock) {
    char Text[32];
    const auto End = std::to_chars(Text, Text + sizeof Text, Increment).ptr;
    long long Mantissa = 0;
    int Exponent = 0;
    bool Point = false;
    for (const char* P = Text; P != End; ++P) {
        if (*P == '.') {
            Point = true;
        } else if (*P >= '0' && *P <= '9') {
            if (__builtin_mul_overflow(Mantissa, 10, &Mantissa) ||
                __builtin_add_overflow(Mantissa, *P - '0', &Mantissa))
                return Clock;
            if (Point) --Exponent;
        } else if (*P == 'e') {
            Exponent += std::atoi(P + 1);
            break;
        } else {
            return Clock; // a sign, NaN or an infinity: no decimal to scale
        }
    }
    long long Product = 0;
    if (__builtin_mul_overflow(Mantissa, Steps, &Product)) return Clock;
    // Product x 10^Exponent, read as decimal text: the double nearest to it.
    const std::string Decimal = std::to_string(Product) + "e" + std::to_string(Exponent);
    return std::strtod(Decimal.c_str(), nullptr);
}

std::string StartUpFailureHint(const std::exception& E, const std::string& Folder) {
    const std::string Missing = std::string("File not found: \"") + kSceneFileName + "\"";
    if (dynamic_cast<const EFOpenError*>(&E) && E.what() == Missing)
        return std::string("The program loads ") + kSceneFileName +
               " from the folder it is started in: " + Folder +
               "\nWrite the demo scene there with qrndemo (it writes the scene and its texture), or run "
               "\"bash scripts/run\" in the source tree: it builds the programs, writes the demo scene into "
               "build/release/programs and starts the program there.";
    return GLFileQRN::LoadFailureDetail(E);
}

std::vector<TAttachedBox> BuildWorld(TGLFreeForm& GLFreeForm1, TGLBaseSceneObject& DCODE1, TBackEnd& BackEnd,
                                     const std::function<void(const std::string&)>& SetInfoCaption) {
    using GLFileQRN::Bodys;
    using GLFileQRN::Geoms;
    using GLFileQRN::Joints;

    for (int I = 0; I < GLFreeForm1.MeshObjects.Count(); ++I)
        GLFreeForm1.MeshObjects.Items(I).Visible = true;
    GLFreeForm1.Visible = false;

    char Caption[96];
    std::snprintf(Caption, sizeof Caption, "Bodys:%d Geoms:%d Joints:%d", static_cast<int>(Bodys.size()),
                  static_cast<int>(Geoms.size()), static_cast<int>(Joints.size()));
    if (SetInfoCaption) SetInfoCaption(Caption);
    return BuildWorld(GLFreeForm1, DCODE1, BackEnd);
}

std::vector<TAttachedBox> BuildWorld(const TGLBaseMesh& GLFreeForm1, TGLBaseSceneObject& DCODE1,
                                     TBackEnd& BackEnd) {
    using GLFileQRN::Bodys;
    using GLFileQRN::Geoms;

    // The first box geometry of each body, in one pass: a file can hold a
    // great many bodies and geometries, and a scan of all geometries per body
    // would take time quadratic in them.
    std::vector<int> FirstBox(Bodys.size(), -1);
    for (int J = static_cast<int>(Geoms.size()) - 1; J >= 0; --J) {
        const auto& G = Geoms[static_cast<size_t>(J)];
        if (G.GeomType == 1 && G.BodyIndex >= 0 && static_cast<size_t>(G.BodyIndex) < Bodys.size())
            FirstBox[static_cast<size_t>(G.BodyIndex)] = J;
    }

    const int CopiesBefore = DCODE1.Count();
    std::vector<TAttachedBox> Boxes;
    try {
        BackEnd.Create();
        const int MeshCount = GLFreeForm1.MeshObjects.Count();
        for (int I = 0; I < static_cast<int>(Bodys.size()); ++I) {
            const int J = FirstBox[static_cast<size_t>(I)];
            int Mesh = -1;
            if (J >= 0) {
                const auto& Links = Geoms[static_cast<size_t>(J)].MeshLinks;
                if (!Links.empty() && Links[0] >= 0 && Links[0] < MeshCount) Mesh = Links[0];
            }
            JoinBody(BackEnd, GLFreeForm1, DCODE1, I, J, Mesh);
            if (J >= 0) Boxes.push_back({I, J, Mesh});
        }
        BackEnd.Step();
    } catch (...) {
        DiscardWorld(BackEnd, DCODE1, CopiesBefore);
        throw;
    }
    return Boxes;
}

TGLBaseSceneObject* JoinBody(TBackEnd& BackEnd, const TGLBaseMesh& Source, TGLBaseSceneObject& DCODE1,
                             int Body, int Geom, int Mesh) {
    const int CopiesBefore = DCODE1.Count();
    try {
        BackEnd.BeginBody(Body);
        if (Geom < 0) return nullptr;
        TGLBaseSceneObject* Copy = nullptr;
        if (Mesh >= 0 && Mesh < Source.MeshObjects.Count()) Copy = &MakeVisualCopy(Source, DCODE1, Mesh);
        BackEnd.AttachBox(Body, Geom, Copy);
        return Copy;
    } catch (...) {
        DCODE1.DeleteChildrenFrom(CopiesBefore);
        throw;
    }
}

int ClockProgress(TBackEnd& BackEnd, TGLCadencer& Cadencer, double NewTime,
                  const std::function<void()>& BeforeStep, const std::function<void()>& AfterStep) {
    if (!BackEnd.WorldExists()) return 0;
    const TGLCadencer::TClock& WallClock = Cadencer.Clock();
    const double Start = WallClock();
    int Steps = 0;
    while (SimTime < NewTime) {
        if (BeforeStep) BeforeStep();
        BackEnd.Step();
        ++Steps;
        if (AfterStep) AfterStep();
        if (SimTime < NewTime && WallClock() - Start >= kProgressStepBudget) {
            Cadencer.SetCurrentTime(SimTime);
            break;
        }
    }
    return Steps;
}

} // namespace Unit1
