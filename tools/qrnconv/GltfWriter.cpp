#include "tools/qrnconv/GltfWriter.h"

#include "tools/qrnconv/OutputFile.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFloat = 5126, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

std::string Base64(const uint8_t* Bytes, size_t Size) {
    static const char* kTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Out;
    Out.reserve((Size + 2) / 3 * 4);
    for (size_t I = 0; I < Size; I += 3) {
        const uint32_t B0 = Bytes[I], B1 = I + 1 < Size ? Bytes[I + 1] : 0,
                       B2 = I + 2 < Size ? Bytes[I + 2] : 0;
        const uint32_t V = (B0 << 16) | (B1 << 8) | B2;
        Out += kTable[(V >> 18) & 63];
        Out += kTable[(V >> 12) & 63];
        Out += I + 1 < Size ? kTable[(V >> 6) & 63] : '=';
        Out += I + 2 < Size ? kTable[V & 63] : '=';
    }
    return Out;
}

// A relative reference as a URI: every byte but the unreserved ones and '/'
// percent-encoded.
std::string UriOf(const std::string& Path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string Out;
    for (unsigned char C : Path) {
        if (std::isalnum(C) || C == '-' || C == '.' || C == '_' || C == '~' || C == '/') {
            Out += static_cast<char>(C);
        } else {
            Out += '%';
            Out += kHex[C >> 4];
            Out += kHex[C & 15];
        }
    }
    return Out;
}

float Clamp01(float V) {
    return std::isfinite(V) ? std::clamp(V, 0.0f, 1.0f) : 0.0f;
}

// The data buffer and its views, appended in place.
class TBuffer {
  public:
    explicit TBuffer(Json& Views) : FViews(Views) {}
    // Appends Size bytes as a new view (4-byte aligned); returns its index.
    size_t Add(const void* Data, size_t Size, int Target) {
        while (FBytes.size() % 4 != 0)
            FBytes.push_back(0);
        const size_t Offset = FBytes.size();
        FBytes.insert(FBytes.end(), static_cast<const uint8_t*>(Data),
                      static_cast<const uint8_t*>(Data) + Size);
        Json View{{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", Size}};
        if (Target != 0) View["target"] = Target;
        FViews.push_back(std::move(View));
        return FViews.size() - 1;
    }
    std::vector<uint8_t>& Bytes() { return FBytes; }

  private:
    Json& FViews;
    std::vector<uint8_t> FBytes;
};

} // namespace

void WriteGltf(const aiScene& Scene, const fs::path& Path, bool Binary) {
    Json Views = Json::array(), Accessors = Json::array(), Meshes = Json::array(), Nodes = Json::array(),
         Materials = Json::array(), Images = Json::array(), Textures = Json::array();
    TBuffer Buffer(Views);

    // Images: carried ones ("*N") once each, named ones once per path.
    std::vector<long> TextureOfEmbedded(Scene.mNumTextures, -1);
    std::vector<std::pair<std::string, size_t>> TextureOfPath;
    const auto TextureFor = [&](const std::string& Reference) -> long {
        if (!Reference.empty() && Reference[0] == '*') {
            const unsigned long Index = std::stoul(Reference.substr(1));
            if (Index >= Scene.mNumTextures) return -1;
            if (TextureOfEmbedded[Index] >= 0) return TextureOfEmbedded[Index];
            const aiTexture& T = *Scene.mTextures[Index];
            const std::string Mime = std::strcmp(T.achFormatHint, "jpg") == 0 ? "image/jpeg" : "image/png";
            const auto* Bytes = reinterpret_cast<const uint8_t*>(T.pcData);
            Json Image{{"name", T.mFilename.C_Str()}, {"mimeType", Mime}};
            if (Binary)
                Image["bufferView"] = Buffer.Add(Bytes, T.mWidth, 0);
            else
                Image["uri"] = "data:" + Mime + ";base64," + Base64(Bytes, T.mWidth);
            Images.push_back(std::move(Image));
            Textures.push_back({{"sampler", 0}, {"source", Images.size() - 1}});
            return TextureOfEmbedded[Index] = static_cast<long>(Textures.size() - 1);
        }
        for (const auto& [Known, Index] : TextureOfPath)
            if (Known == Reference) return static_cast<long>(Index);
        Images.push_back({{"uri", UriOf(Reference)}});
        Textures.push_back({{"sampler", 0}, {"source", Images.size() - 1}});
        TextureOfPath.emplace_back(Reference, Textures.size() - 1);
        return static_cast<long>(Textures.size() - 1);
    };

    for (unsigned I = 0; I < Scene.mNumMaterials; ++I) {
        const aiMaterial& M = *Scene.mMaterials[I];
        aiColor4D Diffuse(0.8f, 0.8f, 0.8f, 1), Emission(0, 0, 0, 1);
        M.Get(AI_MATKEY_COLOR_DIFFUSE, Diffuse);
        M.Get(AI_MATKEY_COLOR_EMISSIVE, Emission);
        float Opacity = 1, Shininess = 0;
        M.Get(AI_MATKEY_OPACITY, Opacity);
        M.Get(AI_MATKEY_SHININESS, Shininess);
        const float Alpha = Clamp01(Opacity);
        Json Pbr{{"baseColorFactor", {Clamp01(Diffuse.r), Clamp01(Diffuse.g), Clamp01(Diffuse.b), Alpha}},
                 {"metallicFactor", 0.0},
                 {"roughnessFactor", 1.0 - Clamp01(Shininess / 128.0f)}};
        aiString Texture;
        if (M.GetTexture(aiTextureType_DIFFUSE, 0, &Texture) == AI_SUCCESS && Texture.length > 0) {
            const long Index = TextureFor(Texture.C_Str());
            if (Index >= 0) Pbr["baseColorTexture"] = {{"index", Index}};
        }
        Json Material{{"name", M.GetName().C_Str()}, {"pbrMetallicRoughness", std::move(Pbr)}};
        if (Clamp01(Emission.r) > 0 || Clamp01(Emission.g) > 0 || Clamp01(Emission.b) > 0)
            Material["emissiveFactor"] = {Clamp01(Emission.r), Clamp01(Emission.g), Clamp01(Emission.b)};
        if (Alpha < 1) Material["alphaMode"] = "BLEND";
        Materials.push_back(std::move(Material));
    }

    // One primitive per mesh of the scene, made when a node first shows it.
    std::vector<Json> Primitives(Scene.mNumMeshes);
    std::vector<float> Floats;
    std::vector<uint32_t> Indices;
    const auto PrimitiveOf = [&](unsigned I) -> const Json& {
        if (I >= Scene.mNumMeshes) throw std::runtime_error("a node shows a mesh the scene does not hold");
        if (!Primitives[I].is_null()) return Primitives[I];
        const aiMesh& M = *Scene.mMeshes[I];
        const unsigned N = M.mNumVertices;
        // Positions, with the bounds glTF asks for.
        Floats.assign(static_cast<size_t>(N) * 3, 0);
        float Min[3] = {INFINITY, INFINITY, INFINITY}, Max[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (unsigned V = 0; V < N; ++V)
            for (unsigned K = 0; K < 3; ++K) {
                const float X = M.mVertices[V][K];
                Floats[3 * V + K] = X;
                Min[K] = std::min(Min[K], X);
                Max[K] = std::max(Max[K], X);
            }
        const auto AddAccessor = [&](size_t View, size_t Count, const char* Type, int Component) {
            Accessors.push_back(
                {{"bufferView", View}, {"componentType", Component}, {"count", Count}, {"type", Type}});
            return Accessors.size() - 1;
        };
        Json Attributes;
        Attributes["POSITION"] =
            AddAccessor(Buffer.Add(Floats.data(), Floats.size() * 4, kArrayBuffer), N, "VEC3", kFloat);
        Accessors.back()["min"] = {Min[0], Min[1], Min[2]};
        Accessors.back()["max"] = {Max[0], Max[1], Max[2]};
        if (M.mNormals) {
            for (unsigned V = 0; V < N; ++V)
                for (unsigned K = 0; K < 3; ++K)
                    Floats[3 * V + K] = M.mNormals[V][K];
            Attributes["NORMAL"] =
                AddAccessor(Buffer.Add(Floats.data(), Floats.size() * 4, kArrayBuffer), N, "VEC3", kFloat);
        }
        if (M.mTextureCoords[0]) {
            // glTF's texture origin is the image's top left: V turns over.
            Floats.resize(static_cast<size_t>(N) * 2);
            for (unsigned V = 0; V < N; ++V) {
                Floats[2 * V] = M.mTextureCoords[0][V].x;
                Floats[2 * V + 1] = 1 - M.mTextureCoords[0][V].y;
            }
            Attributes["TEXCOORD_0"] =
                AddAccessor(Buffer.Add(Floats.data(), Floats.size() * 4, kArrayBuffer), N, "VEC2", kFloat);
        }
        Indices.clear();
        for (unsigned F = 0; F < M.mNumFaces; ++F)
            if (M.mFaces[F].mNumIndices == 3)
                Indices.insert(Indices.end(), M.mFaces[F].mIndices, M.mFaces[F].mIndices + 3);
        Json Primitive{{"attributes", std::move(Attributes)}, {"mode", 4}};
        Primitive["indices"] =
            AddAccessor(Buffer.Add(Indices.data(), Indices.size() * 4, kElementArrayBuffer), Indices.size(),
                        "SCALAR", kUnsignedInt);
        if (M.mMaterialIndex < Scene.mNumMaterials) Primitive["material"] = M.mMaterialIndex;
        return Primitives[I] = std::move(Primitive);
    };

    // The root and its children. A child's meshes become one glTF mesh of a
    // primitive each; children that show the same meshes share it.
    Json Children = Json::array();
    std::map<std::vector<unsigned>, size_t> MeshOf;
    const aiNode& Root = *Scene.mRootNode;
    for (unsigned I = 0; I < Root.mNumChildren; ++I) {
        const aiNode& Node = *Root.mChildren[I];
        Json J{{"name", Node.mName.C_Str()}};
        if (!Node.mTransformation.IsIdentity()) {
            const aiMatrix4x4& T = Node.mTransformation;
            Json Matrix = Json::array();
            for (unsigned C = 0; C < 4; ++C)
                for (unsigned R = 0; R < 4; ++R)
                    Matrix.push_back(T[R][C]);
            J["matrix"] = std::move(Matrix);
        }
        if (Node.mNumMeshes > 0) {
            std::vector<unsigned> List(Node.mMeshes, Node.mMeshes + Node.mNumMeshes);
            auto [Known, New] = MeshOf.try_emplace(std::move(List), Meshes.size());
            if (New) {
                Json Parts = Json::array();
                for (unsigned K = 0; K < Node.mNumMeshes; ++K)
                    Parts.push_back(PrimitiveOf(Node.mMeshes[K]));
                const unsigned First = Node.mMeshes[0];
                Meshes.push_back(
                    {{"name", Scene.mMeshes[First]->mName.C_Str()}, {"primitives", std::move(Parts)}});
            }
            J["mesh"] = Known->second;
        }
        Nodes.push_back(std::move(J));
        Children.push_back(Nodes.size() - 1);
    }
    Json RootJson{{"name", Root.mName.C_Str()}};
    if (!Children.empty()) RootJson["children"] = std::move(Children);
    Nodes.push_back(std::move(RootJson));

    Json Gltf{{"asset", {{"version", "2.0"}, {"generator", "qrnconv"}}},
              {"scene", 0},
              {"scenes", Json::array({{{"nodes", Json::array({Nodes.size() - 1})}}})},
              {"nodes", std::move(Nodes)}};
    if (!Meshes.empty()) Gltf["meshes"] = std::move(Meshes);
    if (!Materials.empty()) Gltf["materials"] = std::move(Materials);
    if (!Textures.empty()) {
        Gltf["textures"] = std::move(Textures);
        Gltf["images"] = std::move(Images);
        Gltf["samplers"] =
            Json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    }
    std::vector<uint8_t>& Data = Buffer.Bytes();
    while (Data.size() % 4 != 0)
        Data.push_back(0);
    if (!Accessors.empty()) Gltf["accessors"] = std::move(Accessors);
    if (!Views.empty()) Gltf["bufferViews"] = std::move(Views);
    if (!Data.empty()) {
        Json Buffer0{{"byteLength", Data.size()}};
        const std::string BinName = Path.stem().string() + ".bin";
        if (!Binary) Buffer0["uri"] = UriOf(BinName);
        Gltf["buffers"] = Json::array({std::move(Buffer0)});
        if (!Binary) WriteFileWhole(Path.parent_path() / BinName, Data);
    }
    std::string Text = Gltf.dump(Binary ? -1 : 1, ' ', false, Json::error_handler_t::replace);
    if (!Binary) {
        WriteFileWhole(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
        return;
    }
    while (Text.size() % 4 != 0)
        Text += ' ';
    std::vector<uint8_t> Glb;
    const auto U32 = [&Glb](uint32_t V) {
        for (int K = 0; K < 4; ++K)
            Glb.push_back(static_cast<uint8_t>(V >> (8 * K)));
    };
    const uint64_t Total = 12 + 8 + Text.size() + (Data.empty() ? 0 : 8 + Data.size());
    if (Total > UINT32_MAX) throw std::runtime_error("the scene needs a .glb file larger than 4 GiB");
    Glb.reserve(Total);
    U32(0x46546C67); // "glTF"
    U32(2);
    U32(static_cast<uint32_t>(Total));
    U32(static_cast<uint32_t>(Text.size()));
    U32(0x4E4F534A); // "JSON"
    Glb.insert(Glb.end(), Text.begin(), Text.end());
    if (!Data.empty()) {
        U32(static_cast<uint32_t>(Data.size()));
        U32(0x004E4942); // "BIN"
        Glb.insert(Glb.end(), Data.begin(), Data.end());
    }
    WriteFileWhole(Path, Glb);
}

} // namespace qrnconv
