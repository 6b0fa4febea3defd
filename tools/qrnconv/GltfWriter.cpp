// SPDX-License-Identifier: MIT
#include "tools/qrnconv/GltfWriter.h"

#include "tools/qrnconv/GltfPhysicsExport.h"
#include "tools/qrnconv/OutputFile.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

// The model is serialised by tinygltf; images never pass through its image
// coder (every image already holds PNG or JPEG bytes) and files never
// through its file functions (see WriteGltf).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <fstream> // the file writer, unused, needs it with TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

// A relative reference as a URI: every byte but the unreserved ones and '/'
// percent-encoded (tinygltf writes a URI as given).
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

// Text as valid UTF-8, each byte that is not replaced by U+FFFD: names come
// from files, and the JSON writer refuses anything else.
std::string Utf8(const std::string& Text) {
    using Json = nlohmann::json;
    return Json::parse(Json(Text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

float Clamp01(float V) {
    return std::isfinite(V) ? std::clamp(V, 0.0f, 1.0f) : 0.0f;
}

// Buffer 0 of Model and its views, appended in place.
class TBuffer {
  public:
    explicit TBuffer(tinygltf::Model& Model) : FModel(Model) { FModel.buffers.resize(1); }
    // Appends Size bytes as a new view (4-byte aligned); returns its index.
    int Add(const void* Data, size_t Size, int Target) {
        const size_t Start = Open();
        Append(Data, Size);
        return Close(Start, Target);
    }
    // A view made of pieces: Open starts it (4-byte aligned) and returns
    // where, Append adds a piece, Close makes the bytes since Start a view
    // and returns its index.
    size_t Open() {
        std::vector<unsigned char>& Bytes = FModel.buffers[0].data;
        while (Bytes.size() % 4 != 0)
            Bytes.push_back(0);
        return Bytes.size();
    }
    void Append(const void* Data, size_t Size) {
        std::vector<unsigned char>& Bytes = FModel.buffers[0].data;
        Bytes.insert(Bytes.end(), static_cast<const unsigned char*>(Data),
                     static_cast<const unsigned char*>(Data) + Size);
    }
    size_t Size() const { return FModel.buffers[0].data.size(); }
    // Room for Size more bytes, so that a large view is not copied as the
    // buffer grows.
    void Reserve(size_t More) {
        std::vector<unsigned char>& Bytes = FModel.buffers[0].data;
        Bytes.reserve(Bytes.size() + More + 4);
    }
    int Close(size_t Start, int Target) {
        tinygltf::BufferView View;
        View.buffer = 0;
        View.byteOffset = Start;
        View.byteLength = Size() - Start;
        View.target = Target;
        FModel.bufferViews.push_back(std::move(View));
        return static_cast<int>(FModel.bufferViews.size() - 1);
    }

  private:
    tinygltf::Model& FModel;
};

// The animation of the model's first nodes (node I is child I of the root):
// every key in one buffer view, channels with equal key times sharing one
// accessor of them. Animation's keys are freed once they are in the buffer.
void AddAnimation(tinygltf::Model& Model, TBuffer& Buffer, TGltfAnimation& Animation) {
    const auto Check = [](const std::vector<float>& Times, const std::vector<float>& Values, size_t Width) {
        if (Times.empty() || Values.size() != Times.size() * Width)
            throw std::runtime_error("an animation channel without keys, or keys without values");
    };
    size_t Floats = 0; // at most: times shared by channels are written once
    for (const TNodeMotion& M : Animation.Motions) {
        Check(M.TranslationTimes, M.Translations, 3);
        Check(M.RotationTimes, M.Rotations, 4);
        Floats +=
            M.TranslationTimes.size() + M.Translations.size() + M.RotationTimes.size() + M.Rotations.size();
    }
    Buffer.Reserve(Floats * sizeof(float));
    const size_t Start = Buffer.Open();
    const auto AddAccessor = [&](size_t Offset, size_t Count, int Type) {
        tinygltf::Accessor A;
        A.bufferView = -1; // set when the view is closed
        A.byteOffset = Offset - Start;
        A.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        A.count = Count;
        A.type = Type;
        Model.accessors.push_back(std::move(A));
        return static_cast<int>(Model.accessors.size() - 1);
    };
    const size_t FirstAccessor = Model.accessors.size();
    const auto Less = [](const std::vector<float>* A, const std::vector<float>* B) { return *A < *B; };
    std::map<const std::vector<float>*, int, decltype(Less)> TimesAccessor(Less);
    const auto TimesOf = [&](const std::vector<float>& Times) {
        if (const auto Known = TimesAccessor.find(&Times); Known != TimesAccessor.end()) return Known->second;
        const int Index = AddAccessor(Buffer.Size(), Times.size(), TINYGLTF_TYPE_SCALAR);
        Buffer.Append(Times.data(), Times.size() * sizeof(float));
        Model.accessors[static_cast<size_t>(Index)].minValues = {Times.front()};
        Model.accessors[static_cast<size_t>(Index)].maxValues = {Times.back()};
        TimesAccessor.emplace(&Times, Index);
        return Index;
    };
    tinygltf::Animation Out;
    Out.name = Utf8(Animation.Name);
    const auto AddChannel = [&](unsigned Node, const char* Path, const std::vector<float>& Times,
                                std::vector<float>& Values, int Type) {
        tinygltf::AnimationSampler Sampler;
        Sampler.input = TimesOf(Times);
        Sampler.output = AddAccessor(Buffer.Size(), Times.size(), Type);
        Buffer.Append(Values.data(), Values.size() * sizeof(float));
        std::vector<float>().swap(Values);
        Sampler.interpolation = "LINEAR";
        Out.samplers.push_back(std::move(Sampler));
        tinygltf::AnimationChannel Channel;
        Channel.sampler = static_cast<int>(Out.samplers.size() - 1);
        Channel.target_node = static_cast<int>(Node);
        Channel.target_path = Path;
        Out.channels.push_back(std::move(Channel));
    };
    for (TNodeMotion& M : Animation.Motions) {
        AddChannel(M.Child, "translation", M.TranslationTimes, M.Translations, TINYGLTF_TYPE_VEC3);
        AddChannel(M.Child, "rotation", M.RotationTimes, M.Rotations, TINYGLTF_TYPE_VEC4);
    }
    TimesAccessor.clear();
    Animation.Motions.clear();
    const int View = Buffer.Close(Start, 0);
    for (size_t I = FirstAccessor; I < Model.accessors.size(); ++I)
        Model.accessors[I].bufferView = View;
    Model.animations.push_back(std::move(Out));
}

} // namespace

void WriteGltf(const aiScene& Scene, const fs::path& Path, bool Binary, TGltfAnimation* Animation,
               const TGltfPhysics* Physics) {
    tinygltf::Model Model;
    Model.asset.version = "2.0";
    Model.asset.generator = "qrnconv";
    TBuffer Buffer(Model);

    // Images: carried ones ("*N") once each, named ones once per path.
    std::vector<int> TextureOfEmbedded(Scene.mNumTextures, -1);
    std::map<std::string, int> TextureOfPath;
    const auto AddTexture = [&](tinygltf::Image Image) {
        Model.images.push_back(std::move(Image));
        tinygltf::Texture Texture;
        Texture.sampler = 0;
        Texture.source = static_cast<int>(Model.images.size() - 1);
        Model.textures.push_back(Texture);
        return static_cast<int>(Model.textures.size() - 1);
    };
    const auto TextureFor = [&](const std::string& Reference) -> int {
        if (!Reference.empty() && Reference[0] == '*') {
            const unsigned long Index = std::stoul(Reference.substr(1));
            if (Index >= Scene.mNumTextures) return -1;
            if (TextureOfEmbedded[Index] >= 0) return TextureOfEmbedded[Index];
            const aiTexture& T = *Scene.mTextures[Index];
            tinygltf::Image Image;
            Image.name = Utf8(T.mFilename.C_Str());
            Image.mimeType = std::strcmp(T.achFormatHint, "jpg") == 0 ? "image/jpeg" : "image/png";
            const auto* Bytes = reinterpret_cast<const unsigned char*>(T.pcData);
            if (Binary)
                Image.bufferView = Buffer.Add(Bytes, T.mWidth, 0);
            else
                Image.uri = "data:" + Image.mimeType + ";base64," + tinygltf::base64_encode(Bytes, T.mWidth);
            return TextureOfEmbedded[Index] = AddTexture(std::move(Image));
        }
        if (const auto Known = TextureOfPath.find(Reference); Known != TextureOfPath.end())
            return Known->second;
        tinygltf::Image Image;
        Image.uri = UriOf(Reference);
        return TextureOfPath[Reference] = AddTexture(std::move(Image));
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
        tinygltf::Material Material;
        Material.name = Utf8(M.GetName().C_Str());
        tinygltf::PbrMetallicRoughness& Pbr = Material.pbrMetallicRoughness;
        Pbr.baseColorFactor = {Clamp01(Diffuse.r), Clamp01(Diffuse.g), Clamp01(Diffuse.b), Alpha};
        Pbr.metallicFactor = 0;
        Pbr.roughnessFactor = 1.0 - Clamp01(Shininess / 128.0f);
        aiString Texture;
        if (M.GetTexture(aiTextureType_DIFFUSE, 0, &Texture) == AI_SUCCESS && Texture.length > 0)
            Pbr.baseColorTexture.index = TextureFor(Texture.C_Str());
        Material.emissiveFactor = {Clamp01(Emission.r), Clamp01(Emission.g), Clamp01(Emission.b)};
        if (Alpha < 1) Material.alphaMode = "BLEND";
        Model.materials.push_back(std::move(Material));
    }
    if (!Model.textures.empty()) {
        tinygltf::Sampler Sampler;
        Sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        Sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
        Sampler.wrapS = Sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
        Model.samplers.push_back(Sampler);
    }

    // One primitive per mesh of the scene, made when a node first shows it.
    std::vector<std::optional<tinygltf::Primitive>> Primitives(Scene.mNumMeshes);
    std::vector<float> Floats;
    std::vector<uint32_t> Indices;
    const auto AddAccessor = [&](int View, size_t Count, int Type, int Component) {
        tinygltf::Accessor A;
        A.bufferView = View;
        A.componentType = Component;
        A.count = Count;
        A.type = Type;
        Model.accessors.push_back(std::move(A));
        return static_cast<int>(Model.accessors.size() - 1);
    };
    const auto AddFloats = [&](int Type, unsigned Count) {
        const int View =
            Buffer.Add(Floats.data(), Floats.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
        return AddAccessor(View, Count, Type, TINYGLTF_COMPONENT_TYPE_FLOAT);
    };
    const auto PrimitiveOf = [&](unsigned I) -> const tinygltf::Primitive& {
        if (I >= Scene.mNumMeshes) throw std::runtime_error("a node shows a mesh the scene does not hold");
        if (Primitives[I]) return *Primitives[I];
        const aiMesh& M = *Scene.mMeshes[I];
        const unsigned N = M.mNumVertices;
        tinygltf::Primitive Primitive;
        Primitive.mode = TINYGLTF_MODE_TRIANGLES;
        // Positions, with the bounds glTF asks for.
        Floats.assign(static_cast<size_t>(N) * 3, 0);
        std::vector<double> Min(3, INFINITY), Max(3, -INFINITY);
        for (unsigned V = 0; V < N; ++V)
            for (unsigned K = 0; K < 3; ++K) {
                const float X = M.mVertices[V][K];
                Floats[3 * V + K] = X;
                Min[K] = std::min<double>(Min[K], X);
                Max[K] = std::max<double>(Max[K], X);
            }
        const int Position = AddFloats(TINYGLTF_TYPE_VEC3, N);
        Model.accessors[Position].minValues = std::move(Min);
        Model.accessors[Position].maxValues = std::move(Max);
        Primitive.attributes["POSITION"] = Position;
        if (M.mNormals) {
            for (unsigned V = 0; V < N; ++V)
                for (unsigned K = 0; K < 3; ++K)
                    Floats[3 * V + K] = M.mNormals[V][K];
            Primitive.attributes["NORMAL"] = AddFloats(TINYGLTF_TYPE_VEC3, N);
        }
        if (M.mTextureCoords[0]) {
            // glTF's texture origin is the image's top left: V turns over.
            Floats.resize(static_cast<size_t>(N) * 2);
            for (unsigned V = 0; V < N; ++V) {
                Floats[2 * V] = M.mTextureCoords[0][V].x;
                Floats[2 * V + 1] = 1 - M.mTextureCoords[0][V].y;
            }
            Primitive.attributes["TEXCOORD_0"] = AddFloats(TINYGLTF_TYPE_VEC2, N);
        }
        Indices.clear();
        for (unsigned F = 0; F < M.mNumFaces; ++F)
            if (M.mFaces[F].mNumIndices == 3)
                Indices.insert(Indices.end(), M.mFaces[F].mIndices, M.mFaces[F].mIndices + 3);
        const int View = Buffer.Add(Indices.data(), Indices.size() * sizeof(uint32_t),
                                    TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        Primitive.indices =
            AddAccessor(View, Indices.size(), TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
        if (M.mMaterialIndex < Scene.mNumMaterials) Primitive.material = static_cast<int>(M.mMaterialIndex);
        Primitives[I] = std::move(Primitive);
        return *Primitives[I];
    };

    // The root and its children. A child's meshes become one glTF mesh of a
    // primitive each; children that show the same meshes share it.
    std::map<std::vector<unsigned>, int> MeshOf;
    const aiNode& Root = *Scene.mRootNode;
    std::vector<const TNodeMotion*> MotionOf(Root.mNumChildren, nullptr);
    if (Animation)
        for (const TNodeMotion& M : Animation->Motions) {
            if (M.Child >= Root.mNumChildren || MotionOf[M.Child])
                throw std::runtime_error("the animation moves a node the scene does not hold, or one twice");
            if (M.Translations.size() < 3 || M.Rotations.size() < 4)
                throw std::runtime_error("an animation channel without keys");
            MotionOf[M.Child] = &M;
        }
    tinygltf::Node RootNode;
    RootNode.name = Utf8(Root.mName.C_Str());
    for (unsigned I = 0; I < Root.mNumChildren; ++I) {
        const aiNode& Child = *Root.mChildren[I];
        tinygltf::Node Node;
        Node.name = Utf8(Child.mName.C_Str());
        if (const TNodeMotion* M = MotionOf[I]) {
            Node.translation.assign(M->Translations.begin(), M->Translations.begin() + 3);
            Node.rotation.assign(M->Rotations.begin(), M->Rotations.begin() + 4);
        } else if (!Child.mTransformation.IsIdentity()) {
            const aiMatrix4x4& T = Child.mTransformation;
            for (unsigned C = 0; C < 4; ++C)
                for (unsigned R = 0; R < 4; ++R)
                    Node.matrix.push_back(T[R][C]);
        }
        if (Child.mNumMeshes > 0) {
            std::vector<unsigned> List(Child.mMeshes, Child.mMeshes + Child.mNumMeshes);
            auto [Known, New] = MeshOf.try_emplace(std::move(List), static_cast<int>(Model.meshes.size()));
            if (New) {
                tinygltf::Mesh Mesh;
                for (unsigned K = 0; K < Child.mNumMeshes; ++K)
                    Mesh.primitives.push_back(PrimitiveOf(Child.mMeshes[K]));
                Mesh.name = Utf8(Scene.mMeshes[Child.mMeshes[0]]->mName.C_Str());
                Model.meshes.push_back(std::move(Mesh));
            }
            Node.mesh = Known->second;
        }
        Model.nodes.push_back(std::move(Node));
        RootNode.children.push_back(static_cast<int>(Model.nodes.size() - 1));
    }
    Model.nodes.push_back(std::move(RootNode));
    tinygltf::Scene Shown;
    Shown.nodes.push_back(static_cast<int>(Model.nodes.size() - 1));
    Model.scenes.push_back(std::move(Shown));
    Model.defaultScene = 0;
    if (Animation && !Animation->Motions.empty()) AddAnimation(Model, Buffer, *Animation);
    if (Physics) AddPhysics(Model, *Physics);

    std::vector<unsigned char> Data = std::move(Model.buffers[0].data);
    while (Data.size() % 4 != 0)
        Data.push_back(0);
    if (Binary) {
        if (Data.empty())
            Model.buffers.clear();
        else
            Model.buffers[0].data = std::move(Data);
    } else {
        // tinygltf's stream writer would carry the buffer as a data URI, and
        // its file writer writes the .bin and .gltf without checking that the
        // bytes reached the disk: the .bin is written here, and buffer 0,
        // naming it, is set into the JSON.
        Model.buffers.clear();
    }

    // Every file goes through WriteFileWhole: complete, or an error.
    tinygltf::TinyGLTF Writer;
    Writer.SetImageWriter(nullptr, nullptr); // every image's URI is final
    std::ostringstream Out;
    if (!Writer.WriteGltfSceneToStream(&Model, Out, !Binary, Binary))
        throw std::runtime_error("the glTF writer failed");
    if (Binary) {
        const std::string Glb = std::move(Out).str();
        if (Glb.size() > UINT32_MAX)
            throw std::runtime_error("the scene needs a .glb file larger than 4 GiB");
        WriteFileWhole(Path, reinterpret_cast<const uint8_t*>(Glb.data()), Glb.size());
        return;
    }
    std::string Text = std::move(Out).str();
    if (!Data.empty()) {
        const std::string BinName = Path.stem().string() + ".bin";
        WriteFileWhole(Path.parent_path() / BinName, Data);
        const nlohmann::json Buffers =
            nlohmann::json::array({{{"byteLength", Data.size()}, {"uri", UriOf(BinName)}}});
        const size_t Open = Text.find('{');
        if (Open == std::string::npos) throw std::runtime_error("the glTF writer wrote no JSON object");
        Text.insert(Open + 1, "\n  \"buffers\": " + Buffers.dump() + ",");
    }
    WriteFileWhole(Path, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

} // namespace qrnconv
