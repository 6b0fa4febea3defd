// SPDX-License-Identifier: MIT
#include "tools/qrnconv/GltfPhysicsImport.h"

#include "app/BodyRecords.h"
#include "app/ode/ODEBackEnd.h"

#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>

namespace qrnconv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The extension's name is looked for in three places: in extensionsUsed, in the file's top-level
// extensions, and in each node's extensions.
constexpr const char* kBodies = "KHR_physics_rigid_bodies";
constexpr const char* kShapes = "KHR_implicit_shapes";

// Adds no escaping. A name that holds a quote mark is shown as it stands inside the message.
std::string Quoted(const std::string& S) {
    return "\"" + S + "\"";
}

// Uses the stream's default format of six significant digits. For example, 0.123456789 prints as
// 0.123457, so a number in a message may be shorter than the one in the file.
std::string Number(double V) {
    std::ostringstream Out;
    Out << V;
    return Out.str();
}

// Ignores case for the letters A to Z only, by adding 32 to each upper-case byte. So "WORLD" and
// "world" both match "World". Strings of different lengths never match.
bool SameTextAscii(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               const auto Lower = [](char C) {
                   return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
               };
               return Lower(X) == Lower(Y);
           });
}

// The JSON of a .gltf, or of a .glb's first chunk; null when the file is
// neither (the import library then says what is wrong with it).
json ReadJson(const fs::path& In) {
    // The extension is lowercased first, so ".GLB" and ".Gltf" are read too. Any other extension
    // gives null without the file being opened.
    std::string Ext = In.extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Ext != ".gltf" && Ext != ".glb") return nullptr;
    std::ifstream File(In, std::ios::binary);
    // A file that cannot be opened reads as no bytes. A .gltf then fails to parse and gives null,
    // and a .glb fails the size check.
    std::string Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    if (Ext == ".glb") {
        // A .glb starts with a 12-byte header, then the first chunk's 8-byte header: its length at
        // offset 12 and its type at 16. Its data begins at 20, so a file shorter than 20 bytes
        // cannot hold a chunk.
        if (Bytes.size() < 20 || Bytes.compare(0, 4, "glTF") != 0) return nullptr;
        uint32_t Length = 0;
        std::memcpy(&Length, Bytes.data() + 12, 4);
        // The length may not reach past the end of the file. For example, a 100-byte file allows a
        // JSON chunk of at most 80 bytes, so the substring never runs out of the bytes read.
        if (Bytes.compare(16, 4, "JSON") != 0 || Length > Bytes.size() - 20) return nullptr;
        Bytes = Bytes.substr(20, Length);
    }
    // Parses with exceptions off: broken text gives a discarded value rather than throwing.
    // Anything that is not an object, including a top-level list, becomes null.
    json Root = json::parse(Bytes, nullptr, false);
    return Root.is_object() ? Root : json(nullptr);
}

// Checked reading of the file's JSON: every failure names where it is.
class TReader {
  public:
    // FWhere starts every message with the part being read, such as "node 3 \"Crate\"" or "shape
    // 0".
    explicit TReader(std::string Where) : FWhere(std::move(Where)) {}
    [[noreturn]] void Fail(const std::string& What) const {
        // Every failure throws TConvError, so a caller never checks a return value. The message
        // reads like "the physics of the file is broken: node 3 \"Crate\" needs a positive
        // \"radius\"".
        throw TConvError("the physics of the file is broken: " + FWhere + " " + What);
    }
    // Never fails. It gives null both when the value is not an object and when the key is absent,
    // and each caller decides whether absence is an error.
    const json* Member(const json& Object, const char* Key) const {
        if (!Object.is_object()) return nullptr;
        const auto It = Object.find(Key);
        return It == Object.end() ? nullptr : &*It;
    }
    // An absent member is allowed and gives null. A member that is present but is not an object
    // fails.
    const json* Obj(const json& Object, const char* Key) const {
        const json* V = Member(Object, Key);
        if (V && !V->is_object()) Fail(std::string("has a \"") + Key + "\" that is not an object");
        return V;
    }
    // Default is returned only when the key is absent. A present value must be a finite number: a
    // string or a boolean fails rather than falling back to Default.
    double Num(const json& Object, const char* Key, double Default) const {
        const json* V = Member(Object, Key);
        if (!V) return Default;
        if (!V->is_number() || !std::isfinite(V->get<double>()))
            Fail(std::string("has a \"") + Key + "\" that is not a finite number");
        return V->get<double>();
    }
    // Default is NaN, so an absent key fails too: !(NaN > 0) holds. Zero and negative values fail
    // the same way.
    double Positive(const json& Object, const char* Key) const {
        const double V = Num(Object, Key, NAN);
        if (!(V > 0)) Fail(std::string("needs a positive \"") + Key + "\"");
        return V;
    }
    // Returns an empty vector when the key is absent, and callers read empty as absent. A present
    // value must hold exactly Count numbers, so a "translation" of four numbers fails.
    std::vector<double> Nums(const json& Object, const char* Key, size_t Count) const {
        const json* V = Member(Object, Key);
        if (!V) return {};
        if (!V->is_array() || V->size() != Count)
            Fail(std::string("has a \"") + Key + "\" that is not " + std::to_string(Count) + " numbers");
        std::vector<double> Out;
        for (const json& E : *V) {
            if (!E.is_number() || !std::isfinite(E.get<double>()))
                Fail(std::string("has a \"") + Key + "\" that is not " + std::to_string(Count) +
                     " finite numbers");
            Out.push_back(E.get<double>());
        }
        return Out;
    }
    // An index into a list of Count items.
    int Index(const json& Object, const char* Key, size_t Count, const char* What) const {
        // Returns -1 when the key is absent. A present value must be an unsigned integer below
        // Count, so -1, 2.5 or 3 with three items all fail. The message names the bad value and
        // the count.
        const json* V = Member(Object, Key);
        if (!V) return -1;
        if (!V->is_number_unsigned() || V->get<uint64_t>() >= Count)
            Fail(std::string("refers to ") + What + " " + V->dump() + ", but the file has " +
                 std::to_string(Count));
        return static_cast<int>(V->get<uint64_t>());
    }

  private:
    std::string FWhere;
};

// A node's own transform: the affine map and, when it is made of a
// rotation and a translation only, its quaternion (x, y, z, w).
struct TLocal {
    // Map always holds the node's full local transform. Q is meaningful only while Rigid holds.
    TAffine Map;
    bool Rigid = true;
    std::array<double, 4> Q{0, 0, 0, 1};
};

// The rotation matrix of a unit quaternion (x, y, z, w), acting on column vectors. Callers pass a
// normalised quaternion: for one of another length the result is not a rotation.
TMat3 RotationOfQuaternion(const std::array<double, 4>& Q) {
    const double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    return {{{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W)},
             {2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W)},
             {2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y)}}};
}

// The product A·B with w in the last place. World quaternions are built as parent times child, so
// the child's own turn applies first and the parent's after it.
std::array<double, 4> QuaternionProduct(const std::array<double, 4>& A, const std::array<double, 4>& B) {
    return {A[3] * B[0] + A[0] * B[3] + A[1] * B[2] - A[2] * B[1],
            A[3] * B[1] - A[0] * B[2] + A[1] * B[3] + A[2] * B[0],
            A[3] * B[2] + A[0] * B[1] - A[1] * B[0] + A[2] * B[3],
            A[3] * B[3] - A[0] * B[0] - A[1] * B[1] - A[2] * B[2]};
}

// Unit length, kept as given when it is one to float precision.
std::array<double, 4> Normalised(std::array<double, 4> Q) {
    // A length of at most 1e-30, or NaN, gives no rotation. A length within 1e-6 of 1 keeps the
    // numbers unchanged so that they round-trip exactly. For example, (0, 0, 0, 2) becomes (0, 0,
    // 0, 1).
    const double L = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
    if (!(L > 1e-30)) return {0, 0, 0, 1};
    if (std::abs(L - 1) <= 1e-6) return Q;
    return {Q[0] / L, Q[1] / L, Q[2] / L, Q[3] / L};
}

// A "matrix" wins over translation, rotation and scale, which are then not read at all. Such a
// node never counts as rigid, even when its matrix holds a pure rotation, because no quaternion is
// taken from it.
TLocal LocalOf(const json& Node, const TReader& R) {
    TLocal L;
    if (const std::vector<double> M = R.Nums(Node, "matrix", 16); !M.empty()) {
        // Column-major, column vectors.
        for (int Row = 0; Row < 3; ++Row) {
            for (int Col = 0; Col < 3; ++Col)
                L.Map.L[static_cast<size_t>(Row)][static_cast<size_t>(Col)] =
                    M[static_cast<size_t>(4 * Col + Row)];
            L.Map.T[static_cast<size_t>(Row)] = M[static_cast<size_t>(12 + Row)];
        }
        L.Rigid = false;
        return L;
    }
    if (const std::vector<double> T = R.Nums(Node, "translation", 3); !T.empty())
        L.Map.T = {T[0], T[1], T[2]};
    // The rotation replaces the identity. The scale then multiplies each column, so the map is the
    // rotation times diag(scale), applied after the translation is set.
    if (const std::vector<double> Q = R.Nums(Node, "rotation", 4); !Q.empty()) {
        L.Q = Normalised({Q[0], Q[1], Q[2], Q[3]});
        L.Map.L = RotationOfQuaternion(L.Q);
    }
    if (const std::vector<double> S = R.Nums(Node, "scale", 3); !S.empty()) {
        for (int Row = 0; Row < 3; ++Row)
            for (int Col = 0; Col < 3; ++Col)
                L.Map.L[static_cast<size_t>(Row)][static_cast<size_t>(Col)] *= S[static_cast<size_t>(Col)];
        // Only a scale of exactly 1, 1, 1 keeps the node rigid. A scale of 1.0000001 makes the
        // whole chain below it take the non-rigid path.
        L.Rigid = S[0] == 1 && S[1] == 1 && S[2] == 1;
    }
    return L;
}

// What is approximated or left out, counted by kind; one warning each.
class TNotes {
  public:
    // operator[] creates a kind at count 0, so the first Add of each kind records its node's name.
    // Later Adds only raise the count.
    void Add(const std::string& Kind, const std::string& Node) {
        auto& [Count, First] = FKinds[Kind];
        if (Count++ == 0) First = Node;
    }
    int Count(const std::string& Kind) const {
        const auto It = FKinds.find(Kind);
        return It == FKinds.end() ? 0 : It->second.first;
    }
    // at() throws for a kind never added. Callers ask only after Count has returned more than 0.
    const std::string& First(const std::string& Kind) const { return FKinds.at(Kind).second; }

  private:
    std::map<std::string, std::pair<int, std::string>> FKinds;
};

// The shape of a collider in its node's frame (before the node's scale):
// the centre and half sides of the box that bounds it, its volume, and
// the kind it was ("box" when exact).
struct TLocalBox {
    // Centre and Half are in the collider node's frame before its scale. Volume is in the same
    // units and, with the node's scale, gives the default mass.
    TVec3D Centre{0, 0, 0}, Half{0, 0, 0};
    double Volume = 0;
    std::string Kind;
};

} // namespace

// Gives -1 for an import library node that moves with no body.
int TGltfPhysicsPlan::BodyOf(const aiNode* Node) const {
    const auto It = BodyOfNode.find(Node);
    return It == BodyOfNode.end() ? -1 : It->second;
}

// Reads only the JSON, not the import library's scene. An unreadable file, or one with no
// extensionsUsed list, answers false rather than throwing, so this can decide which path to take.
bool UsesGltfPhysics(const fs::path& In) {
    const json Root = ReadJson(In);
    const auto Used = Root.is_object() ? Root.find("extensionsUsed") : Root.end();
    if (!Root.is_object() || Used == Root.end() || !Used->is_array()) return false;
    return std::any_of(Used->begin(), Used->end(),
                       [](const json& E) { return E.is_string() && E == kBodies; });
}

TGltfPhysicsPlan ReadGltfPhysics(const fs::path& In, const aiScene& Scene, const TAffine& Convert,
                                 const TImportOptions& Options, std::vector<std::string>& Warnings) {
    // The JSON is read again here, apart from Scene. Nodes are matched to the import library's by
    // the shape of the tree alone, so the two must agree node for node.
    const json Root = ReadJson(In);
    const TReader File("file");
    if (!Root.is_object()) File.Fail("is not glTF JSON");
    const json* NodesJson = File.Member(Root, "nodes");
    if (!NodesJson || !NodesJson->is_array()) File.Fail("has no nodes");
    const json& Nodes = *NodesJson;
    const size_t Count = Nodes.size();
    // A node without a string name is called "node I". That fallback name is also what --ground
    // and "World" are compared against.
    const auto NodeName = [&](size_t I) {
        const json* N = File.Member(Nodes[I], "name");
        return N && N->is_string() ? N->get<std::string>() : "node " + std::to_string(I);
    };
    // Each call makes a fresh reader, so a failure names the node's index and its name.
    const auto ReaderOf = [&](size_t I) {
        return TReader("node " + std::to_string(I) + " " + Quoted(NodeName(I)));
    };

    // The top-level parts.
    const json Empty = json::object();
    // An absent extensions object, or an absent extension within it, means no shapes, materials,
    // filters or joints. One that is present but is not an object fails.
    const json* Ext = File.Obj(Root, "extensions");
    const json* ShapesExt = Ext ? File.Obj(*Ext, kShapes) : nullptr;
    const json* BodiesExt = Ext ? File.Obj(*Ext, kBodies) : nullptr;
    // Every absent list resolves to the same empty static list. A present value that is not a list
    // fails.
    const auto ListOf = [&](const json* Object, const char* Key) -> const json& {
        static const json None = json::array();
        const json* L = Object ? File.Member(*Object, Key) : nullptr;
        if (L && !L->is_array()) File.Fail(std::string("has a \"") + Key + "\" that is not a list");
        return L ? *L : None;
    };
    const json& Shapes = ListOf(ShapesExt, "shapes");
    const json& Materials = ListOf(BodiesExt, "physicsMaterials");
    const json& Filters = ListOf(BodiesExt, "collisionFilters");
    const json& Joints = ListOf(BodiesExt, "physicsJoints");

    // The tree: every child has one parent; the scene's roots.
    std::vector<int> Parent(Count, -1);
    // Children keeps each node's children in the file's order. This order is the one used to pair
    // them with the import library's children.
    std::vector<std::vector<size_t>> Children(Count);
    // Each child must be a valid node index and may have only one parent. A node that lists
    // itself, or a child already claimed by an earlier node, fails.
    for (size_t I = 0; I < Count; ++I) {
        const TReader R = ReaderOf(I);
        if (!Nodes[I].is_object()) R.Fail("is not an object");
        const json* C = R.Member(Nodes[I], "children");
        if (!C) continue;
        if (!C->is_array()) R.Fail("has children that are not a list");
        for (const json& K : *C) {
            if (!K.is_number_unsigned() || K.get<uint64_t>() >= Count)
                R.Fail("has a child " + K.dump() + " that is not one of the " + std::to_string(Count) +
                       " nodes");
            const auto Child = K.get<size_t>();
            if (Parent[Child] >= 0 || Child == I)
                R.Fail("lists node " + std::to_string(Child) + ", which has a parent");
            Parent[Child] = static_cast<int>(I);
            Children[I].push_back(Child);
        }
    }
    std::vector<size_t> Roots;
    {
        const json* Scenes = File.Member(Root, "scenes");
        const json* Chosen = File.Member(Root, "scene");
        // Without a "scene" index the first scene is shown.
        size_t SceneIndex = 0;
        if (Chosen) {
            if (!Chosen->is_number_unsigned()) File.Fail("names a scene that is not an index");
            SceneIndex = Chosen->get<size_t>();
        }
        // No scene list, or an index past its end, fails. A scene without "nodes" leaves Roots
        // empty.
        if (!Scenes || !Scenes->is_array() || SceneIndex >= Scenes->size()) File.Fail("has no scene to show");
        const json* RootList = File.Member((*Scenes)[SceneIndex], "nodes");
        if (RootList && !RootList->is_array()) File.Fail("has a scene whose nodes are not a list");
        if (RootList)
            for (const json& K : *RootList) {
                // A scene root must be a node that no other node lists as a child.
                if (!K.is_number_unsigned() || K.get<uint64_t>() >= Count || Parent[K.get<size_t>()] >= 0)
                    File.Fail("has a scene root " + K.dump() + " that is not a node without a parent");
                Roots.push_back(K.get<size_t>());
            }
    }

    // Depth first from the roots, parents before children: world maps (in
    // the file's frame), world quaternions while the chain is rigid, and
    // the import library's node for each.
    std::vector<size_t> Order;
    // Nodes that are not reached from the roots keep these defaults: no pairing with the import
    // library, not rigid, and no physics read later.
    std::vector<TAffine> World(Count);
    std::vector<std::array<double, 4>> WorldQ(Count, {0, 0, 0, 1});
    std::vector<bool> RigidChain(Count, false), Reached(Count, false);
    std::vector<const aiNode*> AiOf(Count, nullptr);
    {
        struct TPending {
            size_t Node;
            const aiNode* Ai;
        };
        std::vector<TPending> Stack;
        const aiNode* AiRoot = Scene.mRootNode;
        // Thrown whenever the file's tree and the import library's tree differ in shape at any
        // node reached.
        const auto Mismatch = [&] {
            throw TConvError("the import library's node tree of " + Quoted(In.string()) +
                             " differs from the file's, so its physics cannot be matched to its meshes");
        };
        // A single root pairs with the import library's own root. Several roots, or none, pair
        // with the root's children one for one, so their counts must agree.
        if (Roots.size() == 1) {
            Stack.push_back({Roots[0], AiRoot});
        } else {
            if (!AiRoot || AiRoot->mNumChildren != Roots.size()) Mismatch();
            // Roots are pushed last-first so that popping visits them in the file's order.
            // Children are pushed the same way, so Order is depth-first in file order with parents
            // before children.
            for (size_t K = Roots.size(); K-- > 0;)
                Stack.push_back({Roots[K], AiRoot->mChildren[K]});
        }
        while (!Stack.empty()) {
            const TPending P = Stack.back();
            Stack.pop_back();
            const size_t I = P.Node;
            // Guards against a node reached a second time, for example a scene that lists the same
            // root twice.
            if (Reached[I]) File.Fail("has node " + std::to_string(I) + " twice in its scene");
            Reached[I] = true;
            Order.push_back(I);
            const TLocal L = LocalOf(Nodes[I], ReaderOf(I));
            const int Up = Parent[I];
            // The world maps are composed in the file's frame. The up change and scale are applied
            // later, once per body.
            World[I] = Up >= 0 ? Compose(World[static_cast<size_t>(Up)], L.Map) : L.Map;
            // True only when this node and every ancestor have a rotation and translation with no
            // scale or matrix.
            RigidChain[I] = L.Rigid && (Up < 0 || RigidChain[static_cast<size_t>(Up)]);
            // The product is kept even on chains that are not rigid, but it is read only where
            // RigidChain holds.
            WorldQ[I] = Up >= 0 ? QuaternionProduct(WorldQ[static_cast<size_t>(Up)], L.Q) : L.Q;
            AiOf[I] = P.Ai;
            // Checked before the children are pushed. For example, a node with three children in
            // the file but two in the import library throws, and so does a missing import library
            // node.
            if (!P.Ai || P.Ai->mNumChildren != Children[I].size()) Mismatch();
            for (size_t K = Children[I].size(); K-- > 0;)
                Stack.push_back({Children[I][K], P.Ai->mChildren[K]});
        }
    }

    // The physics of each node.
    std::vector<const json*> Motion(Count, nullptr), Collider(Count, nullptr);
    TNotes Notes;
    // Only reached nodes are read, so the extension on a node outside the shown scene is ignored.
    for (const size_t I : Order) {
        const TReader R = ReaderOf(I);
        const json* NodeExt = R.Obj(Nodes[I], "extensions");
        const json* Physics = NodeExt ? R.Obj(*NodeExt, kBodies) : nullptr;
        if (!Physics) continue;
        // The pointers point into Root, which outlives every use below.
        Motion[I] = R.Obj(*Physics, "motion");
        Collider[I] = R.Obj(*Physics, "collider");
        // Triggers and joints are only counted for a warning; nothing is made from them.
        if (R.Member(*Physics, "trigger")) Notes.Add("trigger", NodeName(I));
        if (R.Member(*Physics, "joint")) Notes.Add("joint", NodeName(I));
    }
    if (!Joints.empty()) Notes.Add("joint", "the file's joint list");
    if (!Filters.empty()) Notes.Add("filter", "the file's filter list");

    TGltfPhysicsPlan Plan;
    // Convert takes a point in the file's frame to ours, scale included.
    const TAffine Frame = Convert; // the file's frame into ours
    // The up change alone (Convert without --scale): it turns the file's
    // axes into ours.
    const double Scale = std::sqrt(Dot(Frame.L[0], Frame.L[0]));
    TMat3 UpTurn = Frame.L;
    for (auto& Row : UpTurn)
        for (double& V : Row)
            V /= Scale;

    // The box of collider node C, in C's own frame; sets Kind.
    const auto LocalBoxOf = [&](size_t C) -> std::optional<TLocalBox> {
        const TReader R = ReaderOf(C);
        const json* Geometry = R.Obj(*Collider[C], "geometry");
        if (!Geometry) R.Fail("has a collider without a geometry");
        TLocalBox B;
        if (const int S = R.Index(*Geometry, "shape", Shapes.size(), "shape"); S >= 0) {
            // Shape S has already been checked to lie inside the shapes list.
            const json& Shape = Shapes[static_cast<size_t>(S)];
            const TReader SR("shape " + std::to_string(S));
            const json* Type = SR.Member(Shape, "type");
            if (!Type || !Type->is_string()) SR.Fail("has no type");
            const std::string Kind = Type->get<std::string>();
            // The parameters sit under the key named by the type, as in "box": {"size": ...}.
            // Without them Params is empty, so every required value fails.
            const json* P = SR.Obj(Shape, Kind.c_str());
            const json& Params = P ? *P : Empty;
            B.Kind = Kind;
            if (Kind == "box") {
                const std::vector<double> Size = SR.Nums(Params, "size", 3);
                if (Size.empty() || !(Size[0] > 0 && Size[1] > 0 && Size[2] > 0))
                    SR.Fail("needs three positive sizes");
                // For example, size [2, 4, 6] gives half sides [1, 2, 3] and a volume of 48.
                B.Half = {Size[0] / 2, Size[1] / 2, Size[2] / 2};
                B.Volume = Size[0] * Size[1] * Size[2];
            } else if (Kind == "sphere") {
                const double Rad = SR.Positive(Params, "radius");
                // A sphere is bounded by a cube of side 2r, while Volume keeps the sphere's own: r
                // = 1 gives about 4.18879.
                B.Half = {Rad, Rad, Rad};
                B.Volume = 4.0 / 3 * std::numbers::pi * Rad * Rad * Rad;
            } else if (Kind == "capsule" || Kind == "cylinder") {
                const double H = SR.Positive(Params, "height");
                const double Top = SR.Positive(Params, "radiusTop"),
                             Bottom = SR.Positive(Params, "radiusBottom");
                // Both kinds stand along Y and are bounded by the wider radius. A cylinder's
                // volume is that of a cone frustum: Top = Bottom = 1 and H = 2 give 2π.
                const double Wide = std::max(Top, Bottom);
                if (Kind == "cylinder") {
                    B.Half = {Wide, H / 2, Wide};
                    B.Volume = std::numbers::pi * H / 3 * (Top * Top + Top * Bottom + Bottom * Bottom);
                } else {
                    // The caps' centres at +-H/2.
                    B.Centre = {0, (Top - Bottom) / 2, 0};
                    // The box spans from -H/2 - Bottom to H/2 + Top. For example, Top 1, Bottom
                    // 0.5 and H 2 give a centre of 0.25 and a half height of 1.75, so Y runs from
                    // -1.5 to 2.
                    B.Half = {Wide, H / 2 + (Top + Bottom) / 2, Wide};
                    // The frustum plus the two half spheres, which add 2π/3 · (Top³ + Bottom³).
                    B.Volume = std::numbers::pi * H / 3 * (Top * Top + Top * Bottom + Bottom * Bottom) +
                               2.0 / 3 * std::numbers::pi * (Top * Top * Top + Bottom * Bottom * Bottom);
                }
            } else {
                Notes.Add("unknown shape", NodeName(C));
                return std::nullopt;
            }
            return B;
        }
        // A geometry given by a node is a mesh collider, bounded by the box of that node's
        // vertices.
        const int M = R.Index(*Geometry, "node", Count, "node");
        if (M < 0) R.Fail("has a collider geometry with neither a shape nor a node");
        // Only a boolean true counts as a convex hull; an absent or non-boolean value reads as a
        // plain mesh. Both kinds are bounded the same way and differ only in the warning.
        const bool Convex = R.Member(*Geometry, "convexHull") &&
                            (*R.Member(*Geometry, "convexHull")).is_boolean() &&
                            R.Member(*Geometry, "convexHull")->get<bool>();
        B.Kind = Convex ? "convex" : "mesh";
        // The vertices of node M's meshes, brought into C's frame.
        const aiNode* Ai = AiOf[static_cast<size_t>(M)];
        // The mesh node can differ from C. A node the walk never reached has no import library
        // node and is noted as meshless.
        if (!Ai || Ai->mNumMeshes == 0) {
            Notes.Add("meshless", NodeName(C));
            return std::nullopt;
        }
        const TAffine& WC = World[C];
        // Maps world offsets from C's origin back into C's own frame, so that the box is measured
        // along C's axes.
        const TMat3 Inverse = [&] {
            const TMat3 N = NormalMatrixOf(WC.L); // the inverse transpose, up to a factor
            const double Det = Determinant(WC.L);
            TMat3 Inv = Transposed(N);
            for (auto& Row : Inv)
                for (double& V : Row)
                    V /= std::abs(Det);
            return Inv;
        }();
        // A transform whose determinant is 0 makes the division above give non-finite entries. It
        // fails here, before any vertex is mapped.
        if (!std::isfinite(Inverse[0][0]) || Determinant(WC.L) == 0) R.Fail("has a transform without volume");
        // A node whose meshes hold no vertices leaves these infinite. Half then becomes non-finite
        // and fails below.
        TVec3D Min{INFINITY, INFINITY, INFINITY}, Max{-INFINITY, -INFINITY, -INFINITY};
        for (unsigned K = 0; K < Ai->mNumMeshes; ++K) {
            // The import library's mesh indices are checked against the scene's mesh count before
            // use.
            if (Ai->mMeshes[K] >= Scene.mNumMeshes) throw TConvError("the scene refers to a missing mesh");
            const aiMesh& Mesh = *Scene.mMeshes[Ai->mMeshes[K]];
            for (unsigned V = 0; V < Mesh.mNumVertices; ++V) {
                const aiVector3D& P = Mesh.mVertices[V];
                // Each vertex goes through its own node's world map, has C's origin taken off, and
                // is then turned into C's frame.
                const TVec3D Local =
                    Mul(Inverse, Sub(Apply(World[static_cast<size_t>(M)], {P.x, P.y, P.z}), WC.T));
                for (int A = 0; A < 3; ++A) {
                    Min[A] = std::min(Min[A], Local[A]);
                    Max[A] = std::max(Max[A], Local[A]);
                }
            }
        }
        // For example, X values from -1 to 3 give a centre of 1 and a half side of 2.
        for (int A = 0; A < 3; ++A) {
            B.Centre[A] = (Min[A] + Max[A]) / 2;
            B.Half[A] = (Max[A] - Min[A]) / 2;
        }
        if (!std::isfinite(B.Half[0] + B.Half[1] + B.Half[2]))
            R.Fail("has a collision mesh without finite vertices");
        // The volume of the bounding box, not of the mesh itself, so it is used as the default
        // mass for mesh colliders.
        B.Volume = 8 * B.Half[0] * B.Half[1] * B.Half[2];
        return B;
    };

    // The body of collider node C: its frame and box in ours. Static bodies
    // and ones whose chain of nodes is rigid keep the file's quaternion as
    // given (it comes back bit for bit); else the rotation nearest the
    // node's axes.
    const auto BodyOfCollider = [&](size_t C, TGltfBody& Body, double& FileVolume) -> bool {
        // Returns false, with a note already added, when the collider has no box. Body and
        // FileVolume are filled only on success.
        const std::optional<TLocalBox> Box = LocalBoxOf(C);
        if (!Box) return false;
        // The notes are "approx sphere", "approx capsule" and so on, which the warning loop at the
        // end looks up by the same names.
        if (Box->Kind != "box") Notes.Add("approx " + Box->Kind, NodeName(C));
        const TAffine& W = World[C];
        // A rigid chain scales nothing: exactly 1, so that sides come back
        // bit for bit.
        TVec3D NodeScale{1, 1, 1};
        // On a chain that is not rigid, each scale is the length of a column of the world map. For
        // example, a parent scale of [2, 1, 1] gives 2 along X.
        if (!RigidChain[C])
            for (int A = 0; A < 3; ++A)
                NodeScale[A] =
                    std::sqrt(W.L[0][A] * W.L[0][A] + W.L[1][A] * W.L[1][A] + W.L[2][A] * W.L[2][A]);
        // The rotation comes from the quaternion on a rigid chain and from the map's orthonormal
        // part otherwise.
        const TMat3 FileRotation =
            RigidChain[C] ? RotationOfQuaternion(Normalised(WorldQ[C])) : OrthonormalPart(W.L);
        // Our body axes are the node's turned by the up change, so that an
        // unturned node of a Y-up file is an unturned body.
        Body.Rotation = Mul(Mul(UpTurn, FileRotation), Transposed(UpTurn));
        // Turning the quaternion's axis by the up change and keeping w gives the same turn in our
        // frame. This avoids a trip through a matrix, so a rigid quaternion comes back as it was
        // stored.
        if (RigidChain[C]) {
            const std::array<double, 4> Q = Normalised(WorldQ[C]);
            const TVec3D Axis = Mul(UpTurn, TVec3D{Q[0], Q[1], Q[2]});
            Body.Orientation = {static_cast<float>(Axis[0]), static_cast<float>(Axis[1]),
                                static_cast<float>(Axis[2]), static_cast<float>(Q[3])};
        } else {
            Body.Orientation = QuaternionOf(Body.Rotation);
        }
        // Sides and centre along the node's axes, scaled, then along ours.
        TVec3D Half{}, Centre{};
        for (int A = 0; A < 3; ++A) {
            // Scale applies --scale, so boxes are resized along with positions.
            Half[A] = Box->Half[A] * NodeScale[A] * Scale;
            Centre[A] = Box->Centre[A] * NodeScale[A] * Scale;
        }
        // The up change may flip signs, hence the absolute values. For example, if it maps (x, y,
        // z) to (x, -z, y), half sides (1, 2, 3) become (1, -3, 2) and the sides become 2, 6 and
        // 4.
        const TVec3D BodyHalf = Mul(UpTurn, Half), BodyCentre = Mul(UpTurn, Centre);
        for (int A = 0; A < 3; ++A)
            Body.Size[A] = 2 * std::abs(BodyHalf[A]);
        // The body stands at the node's origin in our frame, moved by the box's centre turned with
        // the body. A capsule's or a mesh's off-centre box is placed correctly this way.
        Body.Position = Add(Apply(Frame, W.T), Mul(Body.Rotation, BodyCentre));
        // The volume is in the file's units, without --scale, because a file mass is measured
        // there.
        FileVolume = Box->Volume * NodeScale[0] * NodeScale[1] * NodeScale[2];
        Body.Name = NodeName(C);
        return true;
    };

    // Bodies, in the order of their nodes: a node with a motion and the
    // colliders below it (down to another motion), and every collider with
    // no motion above it.
    std::vector<int> MotionAbove(Count, -1); // nearest motion node at or above
    // Order puts parents first, so each parent's value is ready before its children read it.
    for (const size_t I : Order) {
        const int Up = Parent[I];
        MotionAbove[I] =
            Motion[I] ? static_cast<int>(I) : (Up >= 0 ? MotionAbove[static_cast<size_t>(Up)] : -1);
    }
    // Each motion's colliders in node order, in one pass: a file may hold
    // a great many of both.
    std::vector<std::vector<size_t>> CollidersOf(Count);
    // A collider belongs to the nearest motion at or above it. Colliders with no such motion
    // become static bodies below.
    for (const size_t C : Order)
        if (Collider[C] && MotionAbove[C] >= 0) CollidersOf[static_cast<size_t>(MotionAbove[C])].push_back(C);
    std::vector<int> BodyOfFileNode(Count, -1);
    std::vector<bool> IsStaticBody;
    std::vector<size_t> BodyNode; // the node named by each body
    std::vector<int> MaterialOfBody;
    // Gives -1 when the collider names no material.
    const auto MaterialOf = [&](size_t C) {
        return ReaderOf(C).Index(*Collider[C], "physicsMaterial", Materials.size(), "physics material");
    };
    // Bodies are made in depth-first node order, so body indices follow the file's tree.
    for (const size_t M : Order) {
        if (!Motion[M]) {
            // A collider with no motion at or above it: a static body.
            if (!Collider[M] || MotionAbove[M] >= 0) continue;
            TGltfBody Body;
            double Volume = 0;
            if (!BodyOfCollider(M, Body, Volume)) continue;
            BodyOfFileNode[M] = static_cast<int>(Plan.Bodies.size());
            IsStaticBody.push_back(true);
            BodyNode.push_back(M);
            MaterialOfBody.push_back(MaterialOf(M));
            Plan.Bodies.push_back(std::move(Body));
            continue;
        }
        const TReader R = ReaderOf(M);
        const json& Mo = *Motion[M];
        const std::vector<size_t>& Colliders = CollidersOf[M];
        // A motion with no collider at or below it is counted and left out.
        if (Colliders.empty()) {
            Notes.Add("no collider", NodeName(M));
            continue;
        }
        // Only the first collider in node order gives the box; later ones are counted only.
        if (Colliders.size() > 1) Notes.Add("compound", NodeName(M));
        TGltfBody Body;
        double Volume = 0;
        if (!BodyOfCollider(Colliders[0], Body, Volume)) continue;
        // A motion body takes its motion node's name, not its collider's.
        Body.Name = NodeName(M);
        bool Static = false;
        const json* Kinematic = R.Member(Mo, "isKinematic");
        if (Kinematic && !Kinematic->is_boolean()) R.Fail("has an isKinematic that is not true or false");
        if (Kinematic && Kinematic->get<bool>()) {
            Notes.Add("kinematic", NodeName(M));
            Static = true;
        }
        // Without a "mass" the body gets the collider's volume in the file's units, as at a
        // density of 1. For example, a 2 × 2 × 2 box weighs 8.
        const double FileMass = R.Num(Mo, "mass", Volume);
        if (FileMass < 0) R.Fail("has a negative mass");
        // A mass of 0 makes a body static, as a kinematic one does, and only the first reason
        // found is noted.
        if (FileMass == 0 && !Static) {
            Notes.Add("infinite", NodeName(M));
            Static = true;
        }
        // Velocities are read so that malformed ones fail; nonzero ones are only noted.
        for (const char* Key : {"linearVelocity", "angularVelocity"}) {
            const std::vector<double> V = R.Nums(Mo, Key, 3);
            if (!V.empty() && (V[0] != 0 || V[1] != 0 || V[2] != 0)) Notes.Add("velocity", NodeName(M));
        }
        if (R.Num(Mo, "gravityFactor", 1) != 1) Notes.Add("gravity", NodeName(M));
        const std::vector<double> Centre = R.Nums(Mo, "centerOfMass", 3);
        // Read only to validate its form; the value is not used.
        R.Nums(Mo, "inertiaOrientation", 4);
        if ((!Centre.empty() && (Centre[0] != 0 || Centre[1] != 0 || Centre[2] != 0)) ||
            !R.Nums(Mo, "inertiaDiagonal", 3).empty())
            Notes.Add("inertia", NodeName(M));
        if (!Static) {
            // Newton takes Mass as the mass, ODE as a density of the box.
            const double Box = static_cast<double>(static_cast<float>(Body.Size[0])) *
                               static_cast<float>(Body.Size[1]) * static_cast<float>(Body.Size[2]);
            const double Mass = Options.Engine == "ode" ? FileMass / Box : FileMass;
            Body.Mass = static_cast<float>(Mass);
            // A NaN or infinite mass fails too, because each comparison is false.
            if (!(Body.Mass >= Unit1::kSmallestMass && Body.Mass <= Unit1::kLargestMass))
                throw TConvError("node " + Quoted(NodeName(M)) + ": its mass " + Number(FileMass) +
                                 " gives a Mass of " + Number(Mass) + " for " + Options.Engine +
                                 ", outside the masses the engines simulate soundly (" +
                                 Number(Unit1::kSmallestMass) + " to " + Number(Unit1::kLargestMass) + ")");
        }
        BodyOfFileNode[M] = static_cast<int>(Plan.Bodies.size());
        IsStaticBody.push_back(Static);
        BodyNode.push_back(M);
        MaterialOfBody.push_back(MaterialOf(Colliders[0]));
        Plan.Bodies.push_back(std::move(Body));
    }
    // A collider's filter index must be valid; it is then only noted, since every box collides.
    for (const size_t C : Order)
        if (Collider[C] && ReaderOf(C).Member(*Collider[C], "collisionFilter")) {
            ReaderOf(C).Index(*Collider[C], "collisionFilter", Filters.size(), "collision filter");
            Notes.Add("filter", NodeName(C));
        }
    // Thrown when every collider was left out or none was found, even though the extension is
    // used.
    if (Plan.Bodies.empty())
        throw TConvError(Quoted(In.string()) +
                         " names the rigid-body extension but holds no body qrnconv can make");
    for (size_t B = 0; B < Plan.Bodies.size(); ++B) {
        const TGltfBody& Body = Plan.Bodies[B];
        for (int A = 0; A < 3; ++A) {
            // Checked after float rounding, as the record stores it: a side that rounds outside
            // the range fails, and so does a position that overflows a float.
            const auto Side = static_cast<float>(Body.Size[A]);
            if (!(Side >= Unit1::kSmallestBoxSide && Side <= Unit1::kLargestBoxSide) ||
                !std::isfinite(static_cast<float>(Body.Position[A])))
                throw TConvError("node " + Quoted(NodeName(BodyNode[B])) + " gives a box of " +
                                 Number(Body.Size[0]) + " x " + Number(Body.Size[1]) + " x " +
                                 Number(Body.Size[2]) + " at " + Number(Body.Position[0]) + ", " +
                                 Number(Body.Position[1]) + ", " + Number(Body.Position[2]) +
                                 ": the engines simulate box sides of " + Number(Unit1::kSmallestBoxSide) +
                                 " to " + Number(Unit1::kLargestBoxSide));
        }
    }

    // The ground: the node --ground names, else one named "World" in any
    // case, else the largest static body whose box lies below all others.
    const auto Lowest = [](const TGltfBody& B, double Sign) {
        // The lowest (Sign 1) or highest (Sign -1) point of the turned box.
        double Z = B.Position[2];
        // Subtracts each side's reach along our Z. For example, an unturned box 2 high centred at
        // z = 5 gives 4 with Sign 1 and 6 with Sign -1.
        for (int A = 0; A < 3; ++A)
            Z -= Sign * std::abs(B.Rotation[2][A]) * B.Size[A] / 2;
        return Z;
    };
    // Ground stays -1 when no body qualifies, and then no body is made the World.
    int Ground = -1;
    for (size_t B = 0; B < Plan.Bodies.size(); ++B) {
        const std::string Name = NodeName(BodyNode[B]);
        // When --ground is given, only that exact name is considered and a node named "World" is
        // not.
        const bool Named = !Options.Ground.empty() && Name == Options.Ground;
        if (!Named && (!Options.Ground.empty() || !SameTextAscii(Name, "World"))) continue;
        // A moving body named "World" is no ground: it is renamed below.
        if (!Named && !IsStaticBody[B]) continue;
        // Only a node named by --ground reaches this test while moving.
        if (!IsStaticBody[B])
            throw TConvError("node " + Quoted(Name) +
                             " moves (it has a motion), so it cannot become the static World body");
        // For example, two static nodes named "world" and "WORLD", or two nodes sharing the
        // --ground name, cannot both become the ground.
        if (Ground >= 0)
            throw TConvError("both " + Quoted(NodeName(BodyNode[static_cast<size_t>(Ground)])) + " and " +
                             Quoted(Name) + " would become the World body; a scene has one ground");
        Ground = static_cast<int>(B);
    }
    if (!Options.Ground.empty() && Ground < 0)
        throw TConvError("--ground: no collider node is named " + Quoted(Options.Ground));
    // With no name to go by, the ground is chosen from the shape of the scene.
    if (Ground < 0 && Options.Ground.empty()) {
        // The two lowest bottoms: the lowest of all others is the second
        // for the body that has the first.
        double Bottom1 = INFINITY, Bottom2 = INFINITY;
        // One pass keeps the lowest and the second-lowest bottoms. For example, bottoms 0, 1 and 3
        // give Bottom1 = 0 at body 0 and Bottom2 = 1.
        size_t At1 = 0;
        for (size_t B = 0; B < Plan.Bodies.size(); ++B) {
            const double Z = Lowest(Plan.Bodies[B], 1);
            if (Z < Bottom1) {
                Bottom2 = Bottom1;
                Bottom1 = Z;
                At1 = B;
            } else if (Z < Bottom2) {
                Bottom2 = Z;
            }
        }
        // Largest starts at 0, so a box without volume never becomes the ground. Ties keep the
        // earlier body.
        double Largest = 0;
        for (size_t B = 0; B < Plan.Bodies.size(); ++B) {
            if (!IsStaticBody[B]) continue;
            const double Top = Lowest(Plan.Bodies[B], -1);
            // A body's own bottom is excluded by comparing with the second-lowest bottom when it
            // holds the lowest one. A floor whose top is at 0, under bodies resting at 0, passes
            // within the 1e-6 relative tolerance.
            const bool Below = Top <= (B == At1 ? Bottom2 : Bottom1) + 1e-6 * (1 + std::abs(Top));
            const TVec3D& S = Plan.Bodies[B].Size;
            if (Below && S[0] * S[1] * S[2] > Largest) {
                Largest = S[0] * S[1] * S[2];
                Ground = static_cast<int>(B);
            }
        }
    }
    if (Ground >= 0) {
        // The back-ends keep the World body unturned (ODE at the origin):
        // its box becomes the unturned box that bounds it, centred on the
        // origin with the whole scene.
        TGltfBody& G = Plan.Bodies[static_cast<size_t>(Ground)];
        TVec3D Bound{};
        // Each bounding side is the sum of the turned sides' reaches along that axis. A 2 × 1 box
        // turned 90° gives 1 × 2, and turned 45° gives about 2.12 on each side.
        for (int Row = 0; Row < 3; ++Row)
            for (int A = 0; A < 3; ++A)
                Bound[Row] += std::abs(G.Rotation[Row][A]) * G.Size[A];
        // A turn by a multiple of 90° keeps the volume and adds no note. Any other turn makes the
        // box grow and is noted.
        if (std::abs(Bound[0] * Bound[1] * Bound[2] - G.Size[0] * G.Size[1] * G.Size[2]) >
            1e-9 * G.Size[0] * G.Size[1] * G.Size[2])
            Notes.Add("turned ground", NodeName(BodyNode[static_cast<size_t>(Ground)]));
        G.Size = Bound;
        G.Rotation = Identity3();
        G.Orientation = {0, 0, 0, 1};
        G.Name = "World";
        G.Ground = true;
        // The whole scene is moved so that the ground's centre lands at the origin. PhysicsChunkOf
        // adds this shift to every body, the ground included.
        Plan.Shift = {-G.Position[0], -G.Position[1], -G.Position[2]};
    }
    // Names are compared without regard to case. For example, a moving "world" becomes "world_",
    // and the note records the name before the underscore is added.
    for (size_t B = 0; B < Plan.Bodies.size(); ++B)
        if (!Plan.Bodies[B].Ground && SameTextAscii(Plan.Bodies[B].Name, "World")) {
            Notes.Add("renamed", Plan.Bodies[B].Name);
            Plan.Bodies[B].Name += "_";
        }

    // The import library's nodes: each moves with the body of the nearest
    // node at or above it that makes one.
    {
        // A node takes the body made at it, else its parent's owner. Mesh nodes below a motion
        // therefore move with that body, and nodes above every body are left out of the map.
        std::vector<int> Owner(Count, -1);
        for (const size_t I : Order) {
            const int Up = Parent[I];
            Owner[I] =
                BodyOfFileNode[I] >= 0 ? BodyOfFileNode[I] : (Up >= 0 ? Owner[static_cast<size_t>(Up)] : -1);
            if (Owner[I] >= 0 && AiOf[I]) Plan.BodyOfNode[AiOf[I]] = Owner[I];
        }
    }

    // Physics materials against the engine's contact values.
    const bool Ode = Options.Engine != "newton";
    // Newton's values are the same 0.8 and 0.3 that the exporter writes for it.
    const double EngineFriction = Ode ? Unit1::kODEFriction : 0.8,
                 EngineRestitution = Ode ? Unit1::kODEBounce : 0.3;
    // The set removes duplicates and sorts the indices. -1, a collider with no material, is
    // skipped and so is never warned about.
    std::set<int> Used(MaterialOfBody.begin(), MaterialOfBody.end());
    for (const int M : Used) {
        if (M < 0) continue;
        const TReader R("physics material " + std::to_string(M));
        const json& Mat = Materials[static_cast<size_t>(M)];
        // Absent values default to 0.6, 0.6 and 0.
        const double Static = R.Num(Mat, "staticFriction", 0.6), Dynamic = R.Num(Mat, "dynamicFriction", 0.6),
                     Restitution = R.Num(Mat, "restitution", 0);
        // Matches within 1e-6. The combine modes are not compared.
        const auto Near = [](double A, double B) { return std::abs(A - B) <= 1e-6; };
        if (Near(Static, EngineFriction) && Near(Dynamic, EngineFriction) &&
            Near(Restitution, EngineRestitution))
            continue;
        Warnings.push_back("physics material " + std::to_string(M) + " (static friction " + Number(Static) +
                           ", dynamic friction " + Number(Dynamic) + ", restitution " + Number(Restitution) +
                           ") differs from the " + Options.Engine + " engine's contacts (friction " +
                           Number(EngineFriction) + ", restitution " + Number(EngineRestitution) +
                           "); qrn files carry no materials of their own, so the engine's are used");
    }

    // One warning per kind of what was approximated or left out.
    const auto Tell = [&](const std::string& Kind, const std::string& Text) {
        // Gives one warning per kind that was noted, with its count and first node, such as "… (3,
        // the first \"Crate\")".
        if (const int N = Notes.Count(Kind); N > 0)
            Warnings.push_back(Text + " (" + std::to_string(N) + ", the first " + Quoted(Notes.First(Kind)) +
                               ")");
    };
    // These names must match the "approx " notes made in BodyOfCollider. "convex" alone is
    // reworded in the text.
    for (const char* Kind : {"sphere", "capsule", "cylinder", "convex", "mesh"})
        Tell(std::string("approx ") + Kind,
             std::string(Kind == std::string("convex") ? "convex hull" : Kind) +
                 " colliders are approximated by the boxes that bound them");
    Tell("turned ground",
         "the ground is turned: the World body, which both engines keep unturned, is the unturned box "
         "that bounds it");
    Tell("compound",
         "bodies with more than one collider keep the first one's box only; a qrn body has one box");
    Tell("no collider", "nodes with a motion but no collider are left out: nothing would collide with them");
    Tell("kinematic", "kinematic bodies are made static: qrn bodies either fall or stand still");
    Tell("infinite", "bodies of mass 0 (infinite) are made static");
    Tell("velocity", "initial velocities are left out: qrn bodies start at rest");
    Tell("gravity", "gravity factors are left out: each engine pulls every body alike");
    Tell("inertia",
         "given inertias and centres of mass are left out: qrn bodies take their box's about its centre");
    Tell("joint", "joints are left out: the programs make no joints");
    Tell("filter", "collision filters are left out: every box collides with every other");
    Tell("trigger", "triggers are left out: qrn scenes have none");
    Tell("meshless", "colliders of a node without a mesh are left out");
    Tell("renamed",
         "bodies named \"World\" that move are renamed \"World_\": the engines keep the World body still");
    Tell("unknown shape",
         "colliders of shapes other than boxes, spheres, capsules and cylinders are left out");
    return Plan;
}

qrnwriter::TPhysicsChunk PhysicsChunkOf(const TGltfPhysicsPlan& Plan) {
    // Builds one body record and one box geom per body, at the same index, so the two lists line
    // up.
    qrnwriter::TPhysicsChunk Chunk;
    std::vector<std::string> Names;
    for (size_t B = 0; B < Plan.Bodies.size(); ++B) {
        const TGltfBody& Body = Plan.Bodies[B];
        qrnwriter::TBodyRecord Record;
        // The ground shift is added to every body here, so the World body ends at the origin.
        Record.Position = ToFloat(Add(Body.Position, Plan.Shift));
        Record.Size = ToFloat(Body.Size);
        Record.Orientation = Body.Orientation;
        // A mass of 0 is what the exporter reads as a static body, and the ground is given exactly
        // that.
        Record.Mass = Body.Ground ? 0.0f : Body.Mass;
        qrnwriter::TGeomRecord Geom;
        // Every geom gets type 1, its body's index and the body's sides.
        Geom.GeomType = 1;
        Geom.BodyIndex = static_cast<int32_t>(B);
        Geom.Size = Record.Size;
        Chunk.Bodies.push_back(Record);
        std::vector<int32_t> Links;
        // A body whose Mesh is -1 gets a geom with no links.
        if (Body.Mesh >= 0) Links.push_back(Body.Mesh);
        Chunk.AddGeom(Geom, Links);
        std::string Name = Body.Name;
        // Carriage returns, line feeds and NULs become spaces, so that each name stays one line
        // once the names are joined.
        for (char& C : Name)
            if (C == '\r' || C == '\n' || C == '\0') C = ' ';
        Names.push_back(Name);
    }
    Chunk.BodyNames = qrnwriter::JoinLines(Names);
    // Each body has exactly one geom, so the geoms reuse the bodies' names in the same order.
    Chunk.GeomNames = Chunk.BodyNames;
    return Chunk;
}

} // namespace qrnconv
