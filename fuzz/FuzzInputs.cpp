// SPDX-License-Identifier: MIT
#include "fuzz/FuzzInputs.h"

#include "app/Simulation.h"
#include "app/newton/NewtonBackEnd.h"
#include "app/ode/ODEBackEnd.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TextureDecoders.h"

#include <vector>

namespace fuzzinputs {

using namespace tumbler;

namespace {

// The one failure a hostile input may end in: a load failure, a refused
// image, an engine that cannot take the records. Anything else escapes and
// is a finding.
template <typename Fn> void ExpectingCleanFailure(Fn Body) {
    try {
        Body();
    } catch (const tumbler::Exception&) {
    }
}

void LoadInto(TGLBaseMesh& Mesh, const uint8_t* Data, size_t Size) {
    TMemoryStream Stream(std::vector<uint8_t>(Data, Data + Size));
    ExpectingCleanFailure([&] { Mesh.LoadFromStream("fuzz.qrn", Stream); });
}

} // namespace

void LoadQrn(const uint8_t* Data, size_t Size) {
    GLFileQRN::Initialization();
    GLFileQRN::PhysicsWanted = true;
    GLFileQRN::TTables::Clear();
    {
        TGLMaterialLibrary Library;
        TGLFreeForm FreeForm;
        FreeForm.MaterialLibrary = &Library;
        LoadInto(FreeForm, Data, Size);
    }
    {
        TGLMaterialLibrary Library;
        TGLActor Actor;
        Actor.MaterialLibrary = &Library;
        LoadInto(Actor, Data, Size);
    }
    GLFileQRN::TTables::Clear();
}

void DecodeImage(const uint8_t* Data, size_t Size) {
    if (Size < 1) return;
    using TDecoder = bool (*)(TStream&, TRGBAImage&, std::string&);
    static const TDecoder kDecoders[4] = {texturedecoders::DecodePng, texturedecoders::DecodeJpeg,
                                          texturedecoders::DecodeBmp, texturedecoders::DecodeTga};
    TMemoryStream Stream(std::vector<uint8_t>(Data + 1, Data + Size));
    TRGBAImage Image;
    std::string Error;
    if (kDecoders[Data[0] & 3](Stream, Image, Error)) {
        // A decoded image holds exactly its pixels.
        if (Image.Pixels.size() != static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height) * 4)
            __builtin_trap();
    }
}

namespace {

// The programs' start-up and a few steps on the bytes, with BackEnd, which
// holds no world.
void StartUpWith(Unit1::TBackEnd& BackEnd, const uint8_t* Data, size_t Size) {
    GLFileQRN::Initialization();
    GLFileQRN::TTables::Clear();
    Unit1::SimTime = 0;
    {
        TGLMaterialLibrary Library;
        TGLFreeForm GLFreeForm1;
        GLFreeForm1.MaterialLibrary = &Library;
        TGLDummyCube DCODE1;
        ExpectingCleanFailure([&] {
            GLFileQRN::PhysicsWanted = true;
            TMemoryStream Stream(std::vector<uint8_t>(Data, Data + Size));
            GLFreeForm1.LoadFromStream("fuzz.qrn", Stream);
            Unit1::BuildWorld(GLFreeForm1, DCODE1, BackEnd, nullptr);
            for (int Step = 0; Step < 4 && BackEnd.WorldExists(); ++Step)
                BackEnd.Step();
        });
        // As the form's destruction does: the world goes before the copies.
        BackEnd.Destroy();
        BackEnd.Release();
    }
    GLFileQRN::TTables::Clear();
}

} // namespace

void StartUpOde(const uint8_t* Data, size_t Size) {
    Unit1::TODEBackEnd BackEnd;
    StartUpWith(BackEnd, Data, Size);
}

void StartUpNewton(const uint8_t* Data, size_t Size) {
    Unit1::TNewtonBackEnd BackEnd;
    StartUpWith(BackEnd, Data, Size);
}

} // namespace fuzzinputs
