// SPDX-License-Identifier: MIT
#include "tools/qrnview/AddedBoxes.h"

#include "loader/GLFileQRN.h"
#include "platform/Streams.h"
#include "tools/demoscene/DemoScene.h"

namespace qrnview {

using namespace tumbler;

std::vector<qrnwriter::TChunk> TBoxKit::Chunks() {
    qrnwriter::TMaterialChunk Materials;
    qrnwriter::TMaterialEntry Entry;
    Entry.MaterialName = kAddedBoxMaterial;
    // An orange no scene file's boxes are likely to have, so that added
    // boxes stand out.
    Entry.Props.Diffuse = {1.0f, 0.45f, 0.05f, 1};
    // Ambient is the diffuse colour at 0.6 (1.0 to 0.6, 0.45 to 0.27, 0.05 to 0.03), so the shaded
    // sides keep the same orange hue.
    Entry.Props.Ambient = {0.6f, 0.27f, 0.03f, 1};
    Entry.Props.Specular = {0.3f, 0.3f, 0.3f, 1};
    Entry.Props.Shininess = 32;
    Materials.Entries.push_back(Entry);
    // The box mesh is built with kAddedBoxMaterial as its names, the same name as the one material
    // entry above, and with kAddedBoxSide on every side.
    const std::vector<qrnwriter::TMeshGroupRecord> Meshes = {demoscene::BoxMesh(
        kAddedBoxMaterial, {kAddedBoxSide, kAddedBoxSide, kAddedBoxSide}, kAddedBoxMaterial)};
    return {Materials.Chunk(), qrnwriter::MeshChunk(Meshes)};
}

TBoxKit::TBoxKit()
    : FLibrary(std::make_unique<TGLMaterialLibrary>()), FShape(std::make_unique<TGLFreeForm>()) {
    // The library is given to the shape before the load so the loader can reach it through the
    // shape. FLibrary is declared first, so it is destroyed after FShape.
    FShape->MaterialLibrary = FLibrary.get();
    qrnwriter::TQrnFile File;
    File.Chunks = Chunks();
    // The load resets the loader's report globals: the shown file's step
    // aside meanwhile.
    GLFileQRN::TTables Shown = GLFileQRN::TTables::Take();
    // If the load throws, the shown file's tables are put back before the error goes on, so a
    // failed kit leaves the loader's globals as they were.
    try {
        TMemoryStream Stream(File.Build());
        GLFileQRN::TGLQRNVectorFile(FShape.get()).LoadFromStream(Stream);
    } catch (...) {
        std::move(Shown).Put();
        throw;
    }
    // Clear drops what loading the kit's chunks left in the loader's tables, so only the shown
    // file's records come back with Put.
    GLFileQRN::TTables::Clear();
    std::move(Shown).Put();
}

void TAddedBoxes::Rebase() {
    // Records at or past these lengths count as added. FNamed restarts, so names begin at 1 again
    // after each load.
    FBodies = GLFileQRN::Bodys.size();
    FGeoms = GLFileQRN::Geoms.size();
    FAdded = 0;
    FNamed = 0;
}

std::optional<int> TAddedBoxes::Add(TPhysicsSession& Session, const TBoxKit& Kit,
                                    const TAffineVector& Position, int MeshLink, const std::string& Name) {
    if (!Session.HasWorld()) {
        if (Session.OnError) Session.OnError("There is no world to add a box to");
        return std::nullopt;
    }
    auto& Bodys = GLFileQRN::Bodys;
    auto& Geoms = GLFileQRN::Geoms;
    UQuarnUtilsA1::TQRN1Body Body;
    Body.Name = Name;
    Body.Position = Position;
    Body.Size = {kAddedBoxSide, kAddedBoxSide, kAddedBoxSide};
    Body.Orientation = {0, 0, 0, 1};
    Body.Mass = kAddedBoxMass;
    UQuarnUtilsA1::TQRN1Geom Geom;
    Geom.GeomType = 1;
    Geom.Name = Name;
    // This is the index the body gets once it is pushed: with 5 bodies already there it is 5, so
    // the geometry points at its own body.
    Geom.BodyIndex = static_cast<int32_t>(Bodys.size());
    Geom.Size = Body.Size;
    Geom.MeshLinks = {MeshLink};
    Bodys.push_back(std::move(Body));
    Geoms.push_back(std::move(Geom));
    // The join uses the indices of the records just appended. If it is refused, both are popped so
    // the tables match the world again, and FAdded stays unchanged.
    const std::optional<int> Box = Session.JoinBox(static_cast<int>(Bodys.size()) - 1,
                                                   static_cast<int>(Geoms.size()) - 1, Kit.Shape(), MeshLink);
    if (!Box) {
        Bodys.pop_back();
        Geoms.pop_back();
        return std::nullopt;
    }
    ++FAdded;
    return Box;
}

std::optional<int> TAddedBoxes::Throw(TPhysicsSession& Session, const TBoxKit& Kit, const TAffineVector& Eye,
                                      const TAffineVector& Direction, float Speed, int MeshLink) {
    // The start is Eye plus kThrowStartDistance along Direction: Eye (0,0,2) with Direction
    // (1,0,0) starts at (1.5,0,2). Velocity is Direction scaled by Speed and is given only if the
    // box joined.
    TAffineVector Start, Velocity;
    for (size_t K = 0; K < 3; ++K) {
        Start[K] = Eye[K] + kThrowStartDistance * Direction[K];
        Velocity[K] = Speed * Direction[K];
    }
    const std::optional<int> Box =
        Add(Session, Kit, Start, MeshLink, "Thrown box " + std::to_string(++FNamed));
    if (Box) Session.Launch(*Box, Velocity);
    return Box;
}

std::optional<int> TAddedBoxes::Drop(TPhysicsSession& Session, const TBoxKit& Kit, const TAffineVector& Point,
                                     int MeshLink) {
    // The point is raised along z only: (3,4,0) becomes (3,4,2). There is no Launch, so the box
    // starts at rest.
    return Add(Session, Kit, {Point[0], Point[1], Point[2] + kDropHeight}, MeshLink,
               "Dropped box " + std::to_string(++FNamed));
}

bool TAddedBoxes::Remove() {
    // Any is measured before the resize, so it reports whether anything was cut. The resize goes
    // back to the lengths Rebase saved.
    const bool Any = GLFileQRN::Bodys.size() > FBodies || GLFileQRN::Geoms.size() > FGeoms;
    if (GLFileQRN::Bodys.size() > FBodies) GLFileQRN::Bodys.resize(FBodies);
    if (GLFileQRN::Geoms.size() > FGeoms) GLFileQRN::Geoms.resize(FGeoms);
    FAdded = 0;
    FNamed = 0; // the boxes added after a reset are counted from 1 again
    return Any;
}

} // namespace qrnview
