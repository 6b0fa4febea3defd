// SPDX-License-Identifier: MIT
// The Python extension `qrn._qrn`: scenes (load, read, change, save), the
// demo scene and simulations on both engines. The package `qrn` re-exports
// it (python/qrn/__init__.py); the stub python/qrn/_qrn.pyi describes it.

#include "python/src/SceneData.h"
#include "python/src/SimulationRun.h"
#include "tools/demoscene/DemoScene.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using qrnpy::TSceneData;
using tumbler::TAffineVector;
using tumbler::TVector4f;

// The base of the module's own errors.
class EQrnError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ helpers

// Names and texts of the format are 8-bit characters; Python sees them as
// Latin-1, as qrninfo's report does.
py::str Latin1(const std::string& Text) {
    // PyUnicode_DecodeLatin1 maps each byte to the code point of the same value, so any byte
    // string decodes and a name read from a file reaches Python with every byte kept. When the
    // call returns null, the Python error it set is raised as it stands.
    PyObject* S = PyUnicode_DecodeLatin1(Text.data(), static_cast<Py_ssize_t>(Text.size()), nullptr);
    if (!S) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(S);
}

// This is the reverse of Latin1. Characters up to U+00FF become one byte each, so "é" (U+00E9)
// turns into the single byte 0xE9, while "€" cannot be encoded and fails. What names the argument
// in the error message.
std::string FromLatin1(const py::str& Text, const char* What) {
    PyObject* B = PyUnicode_AsLatin1String(Text.ptr());
    // On failure the codec's error is cleared, so only the ValueError below reaches Python, and
    // its message speaks of the format rather than of the codec.
    if (!B) {
        PyErr_Clear();
        throw py::value_error(std::string(What) +
                              " must be 8-bit text (characters up to U+00FF): a qrn file holds no other");
    }
    // reinterpret_steal takes over the new reference, so the bytes object is released when Bytes
    // goes out of scope after its contents are copied into the std::string.
    const py::bytes Bytes = py::reinterpret_steal<py::bytes>(B);
    return std::string(Bytes);
}

// A read-only float32 array of Rows x Columns over Data, kept alive by Base.
py::array ReadOnlyView(const float* Data, size_t Rows, size_t Columns, py::handle Base) {
    // When Rows is 0 the array is given this static buffer instead of Data, which may be null for
    // an empty list. With no rows, nothing is ever read from it.
    static const float Empty[4] = {};
    // Strides are counted in bytes. A row is Columns floats, so with 3 columns the rows lie 12
    // bytes apart and the elements 4 bytes apart. Base becomes the array's base object, which
    // keeps the owner of Data alive for as long as the array lives.
    py::array A(py::dtype::of<float>(), {Rows, Columns},
                {static_cast<py::ssize_t>(Columns * sizeof(float)), static_cast<py::ssize_t>(sizeof(float))},
                Rows ? Data : Empty, Base);
    // Clearing the writeable flag on the array object makes numpy refuse assignments, so Python
    // cannot change the loaded data through the view.
    reinterpret_cast<py::detail::PyArray_Proxy*>(A.ptr())->flags &=
        ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return A;
}

// Values of V (any sequence of N numbers) as float32; ValueError otherwise.
template <size_t N> std::array<float, N> FloatsOf(const py::handle& V, const char* What) {
    // forcecast converts ints, lists and arrays of other dtypes to float64, and c_style makes the
    // data contiguous, so at() below reads plain doubles.
    py::array_t<double, py::array::c_style | py::array::forcecast> A;
    try {
        // ensure gives an empty handle when V cannot be converted. A conversion error that escapes
        // as error_already_set is swallowed as well, so both cases end in the single ValueError
        // below.
        A = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(V);
    } catch (const py::error_already_set&) {
    }
    // Only a flat sequence of exactly N values passes. For N = 4, (0, 0, 0, 1) is accepted, while
    // [[0, 0, 0, 1]] (two dimensions) and a 3-tuple are refused with "orientation must be 4
    // numbers".
    if (!A || A.ndim() != 1 || A.shape(0) != static_cast<py::ssize_t>(N))
        throw py::value_error(std::string(What) + " must be " + std::to_string(N) + " numbers");
    std::array<float, N> Out{};
    for (size_t K = 0; K < N; ++K)
        Out[K] = static_cast<float>(A.at(static_cast<py::ssize_t>(K)));
    return Out;
}

// A table column of Rows x N float32 from an array-like; ValueError unless
// its shape is (Rows, N) (or (Rows,) for N == 0, a column of scalars).
py::array_t<float, py::array::c_style> Column(const py::handle& V, size_t Rows, size_t N, const char* What) {
    // The conversion is the same as in FloatsOf but goes straight to float32. The converted array
    // itself is returned, and the caller reads it row by row.
    py::array_t<float, py::array::c_style | py::array::forcecast> A;
    try {
        A = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(V);
    } catch (const py::error_already_set&) {
    }
    // N == 0 asks for a one-dimensional column, as for mass. With 5 bodies, mass must be shaped
    // (5,), while position must be (5, 3).
    const bool Scalar = N == 0;
    // The message names the expected shape, for example "position must have the shape (5, 3)", or
    // "(5)" for a scalar column.
    if (!A || A.ndim() != (Scalar ? 1 : 2) || A.shape(0) != static_cast<py::ssize_t>(Rows) ||
        (!Scalar && A.shape(1) != static_cast<py::ssize_t>(N)))
        throw py::value_error(std::string(What) + " must have the shape (" + std::to_string(Rows) +
                              (Scalar ? "" : ", " + std::to_string(N)) + ")");
    return A;
}

// Builds a new row-major (Rows, N) float32 array. Get(I) returns row I's values, indexable from 0
// to N-1, and these are written one after another. Rows 0 gives a (0, N) array.
template <size_t N> py::array_t<float> FloatTable(size_t Rows, const auto& Get) {
    py::array_t<float> A({Rows, N});
    float* P = A.mutable_data();
    for (size_t I = 0; I < Rows; ++I) {
        const auto& V = Get(I);
        for (size_t K = 0; K < N; ++K)
            *P++ = V[K];
    }
    return A;
}

// Waits for the engines without holding the interpreter's lock, so that a
// step running in another thread can end (and look for interrupts).
std::unique_lock<std::mutex> LockEngines() {
    // The mutex is bound without being locked, so the wait below can happen after the
    // interpreter's lock is released.
    std::unique_lock<std::mutex> Lock(qrnpy::EngineMutex(), std::defer_lock);
    // The order matters. A step running in another thread holds the engine mutex and takes the
    // interpreter's lock back in its interrupt check, so waiting for the mutex while holding the
    // interpreter's lock would leave both threads waiting on each other.
    py::gil_scoped_release Release;
    Lock.lock();
    // Release's destructor runs on return and takes the interpreter's lock back, so the caller
    // holds both locks. The mutex is freed when the returned lock is destroyed.
    return Lock;
}

// ------------------------------------------------------------------ Scene

struct PyScene {
    // This pointer is shared with every MeshObject handed out and with a Simulation made from the
    // scene, so the data outlives whichever of them is dropped first.
    std::shared_ptr<TSceneData> Data;

    TSceneData& D() const { return *Data; }
    // Indices arrive as long long, so a negative Python index reaches this check and raises
    // IndexError instead of wrapping. With 3 bodies, only 0, 1 and 2 pass.
    void CheckBody(long long I) const {
        if (I < 0 || I >= static_cast<long long>(D().Bodys.size()))
            throw py::index_error("body " + std::to_string(I) + " does not exist (the scene has " +
                                  std::to_string(D().Bodys.size()) + " bodies)");
    }
    void CheckGeom(long long J) const {
        if (J < 0 || J >= static_cast<long long>(D().Geoms.size()))
            throw py::index_error("geom " + std::to_string(J) + " does not exist (the scene has " +
                                  std::to_string(D().Geoms.size()) + " geoms)");
    }
    // When PhysicsWanted is false, the tables were not read. Each method that changes bodies or
    // geoms calls this first.
    void CheckPhysics() const {
        if (!D().PhysicsWanted)
            throw py::value_error("the scene was loaded without its physics (physics=False): load it with "
                                  "physics=True to change its bodies and geoms");
    }
    // A str is matched by name, and the first mesh object in file order wins. Anything else is
    // cast to an integer index, where -1 is allowed and means no mesh. A value that is neither
    // raises pybind11's cast error.
    int MeshIndex(const py::handle& Mesh) const {
        const auto& List = D().Mesh->MeshObjects;
        if (py::isinstance<py::str>(Mesh)) {
            const std::string Name = FromLatin1(Mesh.cast<py::str>(), "mesh name");
            for (int K = 0; K < List.Count(); ++K)
                if (List.Items(K).Name == Name) return K;
            throw py::key_error("no mesh object is named \"" + Name + "\"");
        }
        // With 4 mesh objects, the values -1 to 3 pass, while 4 and -2 raise IndexError.
        const long long K = Mesh.cast<long long>();
        if (K < -1 || K >= List.Count())
            throw py::index_error("mesh object " + std::to_string(K) + " does not exist (the scene has " +
                                  std::to_string(List.Count()) + "; -1 for none)");
        return static_cast<int>(K);
    }
};

// The new TSceneData is copy-constructed from this one and owned by a new shared_ptr. Changes to
// the copy's tables therefore do not reach the original scene.
PyScene SceneCopy(const PyScene& S) {
    auto Copy = std::make_shared<TSceneData>(S.D());
    return PyScene{Copy};
}

// Each optional argument left as None keeps its field as it was.
void SetBody(PyScene& S, long long I, const std::optional<py::str>& Name, const py::object& Position,
             const py::object& Size, const py::object& Orientation, const std::optional<double>& Mass) {
    S.CheckPhysics();
    S.CheckBody(I);
    // Everything is converted before anything changes.
    auto B = S.D().Bodys[static_cast<size_t>(I)];
    if (Name) B.Name = FromLatin1(*Name, "name");
    if (!Position.is_none()) B.Position = FloatsOf<3>(Position, "position");
    if (!Size.is_none()) B.Size = FloatsOf<3>(Size, "size");
    if (!Orientation.is_none()) B.Orientation = FloatsOf<4>(Orientation, "orientation");
    if (Mass) B.Mass = static_cast<float>(*Mass);
    // The finished record is moved back in one assignment, which is the only point where the table
    // changes.
    S.D().Bodys[static_cast<size_t>(I)] = std::move(B);
}

// All four conversions run before the count check and the append. A bad value raises ValueError
// and adds nothing to the table.
long long AddBody(PyScene& S, const py::str& Name, const py::object& Position, const py::object& Size,
                  const py::object& Orientation, double Mass) {
    S.CheckPhysics();
    UQuarnUtilsA1::TQRN1Body B;
    B.Name = FromLatin1(Name, "name");
    B.Position = FloatsOf<3>(Position, "position");
    B.Size = FloatsOf<3>(Size, "size");
    B.Orientation = FloatsOf<4>(Orientation, "orientation");
    B.Mass = static_cast<float>(Mass);
    // The file stores counts as int32, so once the table holds 0x7fffffff bodies no further one is
    // accepted.
    if (S.D().Bodys.size() >= 0x7fffffff) throw qrnpy::EFormatError("a qrn file holds no more bodies");
    S.D().Bodys.push_back(std::move(B));
    // The new body is last, so its index is the new size minus one. A body appended to 3 bodies
    // gets index 3.
    return static_cast<long long>(S.D().Bodys.size()) - 1;
}

// The body must exist at call time. Type must fit the uint8 GeomType, and the name defaults to the
// body's own name.
long long AddGeom(PyScene& S, long long Body, const py::object& Size, const py::object& Mesh,
                  const std::optional<py::str>& Name, int Type) {
    S.CheckPhysics();
    S.CheckBody(Body);
    if (Type < 0 || Type > 255) throw py::value_error("type must be a byte (1 is a box)");
    UQuarnUtilsA1::TQRN1Geom G;
    G.GeomType = static_cast<uint8_t>(Type);
    G.BodyIndex = static_cast<int32_t>(Body);
    G.Size = FloatsOf<3>(Size, "size");
    G.Name = Name ? FromLatin1(*Name, "name") : S.D().Bodys[static_cast<size_t>(Body)].Name;
    // A mesh of None, or -1 from MeshIndex, leaves MeshLinks empty. Any other index becomes the
    // geometry's single link.
    const int K = Mesh.is_none() ? -1 : S.MeshIndex(Mesh);
    if (K >= 0) G.MeshLinks.push_back(K);
    if (S.D().Geoms.size() >= 0x7fffffff) throw qrnpy::EFormatError("a qrn file holds no more geoms");
    S.D().Geoms.push_back(std::move(G));
    return static_cast<long long>(S.D().Geoms.size()) - 1;
}

// Geometries of the removed body go with it, and those of later bodies are renumbered, so each
// BodyIndex still names the same body.
void RemoveBody(PyScene& S, long long I) {
    S.CheckPhysics();
    S.CheckBody(I);
    auto& Geoms = S.D().Geoms;
    // Take bodies 0, 1 and 2 with one geom on each. Removing body 1 erases its geom, the geom on
    // body 2 is renumbered to body 1, and the one on body 0 stays as it is.
    std::erase_if(Geoms, [&](const auto& G) { return G.BodyIndex == I; });
    for (auto& G : Geoms)
        if (G.BodyIndex > I) --G.BodyIndex;
    S.D().Bodys.erase(S.D().Bodys.begin() + static_cast<std::ptrdiff_t>(I));
}

// The bodies as a dict of arrays (copies).
py::dict Bodies(const PyScene& S) {
    // Every array here is freshly allocated and filled, so editing it in Python does not change
    // the scene. Changes go through set_body or set_bodies.
    const auto& T = S.D().Bodys;
    py::list Names;
    py::array_t<float> Mass(static_cast<py::ssize_t>(T.size()));
    for (size_t I = 0; I < T.size(); ++I) {
        Names.append(Latin1(T[I].Name));
        Mass.mutable_at(static_cast<py::ssize_t>(I)) = T[I].Mass;
    }
    return py::dict("name"_a = Names,
                    "position"_a = FloatTable<3>(T.size(), [&](size_t I) { return T[I].Position; }),
                    "size"_a = FloatTable<3>(T.size(), [&](size_t I) { return T[I].Size; }),
                    "orientation"_a = FloatTable<4>(T.size(), [&](size_t I) { return T[I].Orientation; }),
                    "mass"_a = Mass);
}

// Mesh links differ in length from one geometry to the next, so they are returned as a list of
// int32 arrays, one per geometry, rather than as a table column.
py::dict GeomsOf(const PyScene& S) {
    const auto& T = S.D().Geoms;
    py::list Names, Links;
    py::array_t<uint8_t> Type(static_cast<py::ssize_t>(T.size()));
    py::array_t<int32_t> Body(static_cast<py::ssize_t>(T.size()));
    for (size_t I = 0; I < T.size(); ++I) {
        Names.append(Latin1(T[I].Name));
        Type.mutable_at(static_cast<py::ssize_t>(I)) = T[I].GeomType;
        Body.mutable_at(static_cast<py::ssize_t>(I)) = T[I].BodyIndex;
        py::array_t<int32_t> L(static_cast<py::ssize_t>(T[I].MeshLinks.size()));
        // An empty link list skips the copy and leaves a zero-length array.
        if (!T[I].MeshLinks.empty())
            std::memcpy(L.mutable_data(), T[I].MeshLinks.data(), T[I].MeshLinks.size() * sizeof(int32_t));
        Links.append(L);
    }
    return py::dict("name"_a = Names, "type"_a = Type, "body"_a = Body,
                    "size"_a = FloatTable<3>(T.size(), [&](size_t I) { return T[I].Size; }),
                    "mesh_links"_a = Links);
}

// Each given column must cover every body. Columns left as None are not touched.
void SetBodies(PyScene& S, const py::object& Position, const py::object& Size, const py::object& Orientation,
               const py::object& Mass) {
    S.CheckPhysics();
    auto& T = S.D().Bodys;
    const size_t N = T.size();
    std::optional<py::array_t<float, py::array::c_style>> P, Z, O, M;
    // All columns are converted and shape-checked before the loop, so one wrong shape raises
    // ValueError with the table unchanged. With 4 bodies, position must be (4, 3) and mass (4,).
    if (!Position.is_none()) P = Column(Position, N, 3, "position");
    if (!Size.is_none()) Z = Column(Size, N, 3, "size");
    if (!Orientation.is_none()) O = Column(Orientation, N, 4, "orientation");
    if (!Mass.is_none()) M = Column(Mass, N, 0, "mass");
    for (size_t I = 0; I < N; ++I) {
        const auto Row = static_cast<py::ssize_t>(I);
        for (py::ssize_t K = 0; K < 3; ++K) {
            if (P) T[I].Position[static_cast<size_t>(K)] = P->at(Row, K);
            if (Z) T[I].Size[static_cast<size_t>(K)] = Z->at(Row, K);
        }
        if (O)
            for (py::ssize_t K = 0; K < 4; ++K)
                T[I].Orientation[static_cast<size_t>(K)] = O->at(Row, K);
        if (M) T[I].Mass = M->at(Row);
    }
}

// As in SetBody, the record is changed in the copy G and stored back only after every conversion
// and check has passed.
void SetGeom(PyScene& S, long long J, const std::optional<py::str>& Name, const py::object& Size,
             const std::optional<std::vector<int32_t>>& MeshLinks, const std::optional<long long>& Body,
             const std::optional<int>& Type) {
    S.CheckPhysics();
    S.CheckGeom(J);
    auto G = S.D().Geoms[static_cast<size_t>(J)];
    if (Name) G.Name = FromLatin1(*Name, "name");
    if (!Size.is_none()) G.Size = FloatsOf<3>(Size, "size");
    // The new link list replaces the old one as given. pybind11 converts any sequence of ints into
    // the vector.
    if (MeshLinks) G.MeshLinks = *MeshLinks;
    if (Body) {
        // The field is int32_t, so values outside that range raise ValueError before being
        // narrowed.
        if (*Body < INT32_MIN || *Body > INT32_MAX) throw py::value_error("body must be an int32");
        G.BodyIndex = static_cast<int32_t>(*Body);
    }
    if (Type) {
        // This is the same byte limit as in AddGeom: 256 or -1 raise ValueError.
        if (*Type < 0 || *Type > 255) throw py::value_error("type must be a byte (1 is a box)");
        G.GeomType = static_cast<uint8_t>(*Type);
    }
    S.D().Geoms[static_cast<size_t>(J)] = std::move(G);
}

// ------------------------------------------------------------------ mesh objects

struct PyMeshObject {
    // Holding the scene's data keeps the mesh object that Index points to alive as long as this
    // Python object.
    std::shared_ptr<TSceneData> Data;
    int Index = 0;
    // The mesh object is looked up through Index on each access rather than held as a reference.
    const tumbler::TMeshObject& M() const { return Data->Mesh->MeshObjects.Items(Index); }
};

// One MeshObject is made per mesh object, in file order, and each shares the scene's data.
py::list MeshObjects(const PyScene& S) {
    py::list L;
    for (int K = 0; K < S.D().Mesh->MeshObjects.Count(); ++K)
        L.append(PyMeshObject{S.Data, K});
    return L;
}

// A scene without a material library gives an empty list.
py::list Materials(const PyScene& S) {
    py::list L;
    const tumbler::TGLMaterialLibrary* Library = S.D().Mesh->MaterialLibrary;
    if (!Library) return L;
    for (int K = 0; K < Library->Materials.Count(); ++K) {
        const auto& Lib = Library->Materials.Items(K);
        const auto& T = Lib.Material.Texture;
        py::object Image = py::none();
        // texture_image is (width, height) only when the texture has a non-zero image width, and
        // None otherwise.
        if (T.ImageWidth != 0) Image = py::make_tuple(T.ImageWidth, T.ImageHeight);
        const auto& F = Lib.Material.FrontProperties;
        L.append(py::dict(
            "name"_a = Latin1(Lib.Name), "texture2_name"_a = Latin1(Lib.Texture2Name),
            "texture_image"_a = Image, "texture_disabled"_a = T.Disabled,
            "ambient"_a = py::make_tuple(F.Ambient[0], F.Ambient[1], F.Ambient[2], F.Ambient[3]),
            "diffuse"_a = py::make_tuple(F.Diffuse[0], F.Diffuse[1], F.Diffuse[2], F.Diffuse[3]),
            "specular"_a = py::make_tuple(F.Specular[0], F.Specular[1], F.Specular[2], F.Specular[3]),
            "emission"_a = py::make_tuple(F.Emission[0], F.Emission[1], F.Emission[2], F.Emission[3]),
            "shininess"_a = F.Shininess));
    }
    return L;
}

// Walks the bone tree depth-first, appending each bone before its children. A bone is itself
// passed as the next list, with its BoneID as the children's parent. Example: root 0 with child 1
// and grandchild 2 gives (0, name, -1), (1, name, 0), (2, name, 1).
void AddBones(py::list& Out, const tumbler::TSkeletonBoneList& Bones, int Parent) {
    for (int K = 0; K < Bones.Count(); ++K) {
        const tumbler::TSkeletonBone& B = Bones.Items(K);
        Out.append(py::make_tuple(B.BoneID(), Latin1(std::string(B.Name())), Parent));
        AddBones(Out, B, B.BoneID());
    }
}

py::dict Skeleton(const PyScene& S) {
    py::list Bones;
    AddBones(Bones, S.D().Mesh->Skeleton.RootBones, -1);
    return py::dict("bones"_a = Bones, "frames"_a = S.D().Mesh->Skeleton.Frames.Count());
}

py::list Animations(const PyScene& S) {
    py::list L;
    // Only a mesh loaded as a TGLActor has animations. For any other mesh the cast yields null and
    // the list stays empty.
    const auto* Actor = dynamic_cast<const tumbler::TGLActor*>(S.D().Mesh.get());
    if (!Actor) return L;
    for (int K = 0; K < Actor->Animations.Count(); ++K) {
        const auto& A = Actor->Animations.Items(K);
        L.append(py::dict("name"_a = Latin1(A.Name), "start_frame"_a = A.StartFrame(),
                          "end_frame"_a = A.EndFrame()));
    }
    return L;
}

// ------------------------------------------------------------------ Simulation

struct PySimulation {
    std::unique_ptr<qrnpy::TSimulationRun> Run;
    // Kept so that the views and copies the world shares stay alive.
    std::shared_ptr<TSceneData> Scene;

    // The run is destroyed under the engine mutex, taken without the interpreter's lock, so it
    // cannot happen while a step is under way in another thread. Run is null when MakeSimulation
    // threw before making it.
    ~PySimulation() {
        if (!Run) return;
        auto Lock = LockEngines();
        Run.reset();
    }
    // Every bound method goes through R(). Run is set whenever MakeSimulation returned.
    qrnpy::TSimulationRun& R() const { return *Run; }
};

// The engine name is checked before anything is loaded or locked.
std::unique_ptr<PySimulation> MakeSimulation(const py::object& Source, const std::string& Engine) {
    auto Sim = std::make_unique<PySimulation>();
    if (Engine != "ode" && Engine != "newton")
        throw py::value_error("engine must be \"ode\" or \"newton\", not \"" + Engine + "\"");
    if (py::isinstance<PyScene>(Source)) {
        // The scene data is stored first, so the Simulation keeps it alive even after the Python
        // Scene is dropped.
        Sim->Scene = Source.cast<PyScene&>().Data;
        auto Lock = LockEngines();
        // A copy of the tables: the scene may change while the run lives.
        Sim->Run =
            std::make_unique<qrnpy::TSimulationRun>(std::shared_ptr<const TSceneData>(Sim->Scene), Engine);
    } else {
        // os.fspath accepts str and path-like objects. The result becomes a std::string before the
        // lock is taken, because that conversion needs the interpreter.
        const std::string Path = py::str(py::module_::import("os").attr("fspath")(Source));
        auto Lock = LockEngines();
        Sim->Run = std::make_unique<qrnpy::TSimulationRun>(Path, Engine);
    }
    return Sim;
}

// Count is read and the (Count, N) array allocated while the interpreter's lock is held. Then the
// engine lock is taken and Fill writes N floats per box straight into the array. For example, 10
// boxes with N = 16 give (10, 16).
template <size_t N>
py::array_t<float> Poses(const PySimulation& S, void (qrnpy::TSimulationRun::*Fill)(float*) const) {
    const size_t Count = S.R().Boxes().size();
    py::array_t<float> A({Count, N});
    float* P = A.mutable_data();
    auto Lock = LockEngines();
    (S.R().*Fill)(P);
    return A;
}

} // namespace

PYBIND11_MODULE(_qrn, m) {
    m.doc() = "The qrn model format, both engines of the tumbler programs, from Python.";
    // TUMBLER_VERSION comes from the build as a macro.
    m.attr("__version__") = TUMBLER_VERSION;

    // Maps EWriteError to Python's OSError. Any other exception rethrown here leaves the block
    // uncaught and passes on to the remaining translators.
    py::register_exception_translator([](std::exception_ptr P) {
        try {
            if (P) std::rethrow_exception(P);
        } catch (const qrnpy::EWriteError& E) {
            PyErr_SetString(PyExc_OSError, E.what());
        }
    });
    // Error is the base type. The three types registered below take its type object as their base,
    // so an except clause for qrn.Error catches each of them.
    auto Error = py::register_exception<EQrnError>(m, "Error");
    Error.doc() = "The base of the errors of qrn.";
    auto LoadError = py::register_exception<qrnpy::ELoadError>(m, "LoadError", Error.ptr());
    LoadError.doc() = "A file that does not load; the message is the one qrninfo and qrnsim print.";
    auto FormatError = py::register_exception<qrnpy::EFormatError>(m, "FormatError", Error.ptr());
    FormatError.doc() = "A scene that a qrn file cannot hold, or a file that does not read back the same.";
    auto SimulationError = py::register_exception<qrnpy::ESimulationError>(m, "SimulationError", Error.ptr());
    SimulationError.doc() = "A world that cannot be built, a step the engine failed, or a closed Simulation.";

    // MeshObject exposes no constructor to Python. Its instances come from Scene.mesh_objects.
    py::class_<PyMeshObject>(m, "MeshObject", "One mesh object of a scene (read-only).")
        .def_property_readonly(
            "name", [](const PyMeshObject& O) { return Latin1(O.M().Name); }, "The mesh object's name.")
        .def_property_readonly(
            "kind", [](const PyMeshObject& O) { return std::string(O.M().ClassName()); },
            "\"TMeshObject\", or \"TSkeletonMeshObject\" for a skinned one.")
        .def_property_readonly(
            "mode", [](const PyMeshObject& O) { return O.M().Mode; },
            "0 triangles of the vertex list, 1 a strip, 2 by face groups.")
        .def_property_readonly(
            "visible", [](const PyMeshObject& O) { return O.M().Visible; }, "The visible flag the file gave.")
        .def_property_readonly("vertex_count", [](const PyMeshObject& O) { return O.M().Vertices.Count(); })
        .def_property_readonly("face_group_count",
                               [](const PyMeshObject& O) { return O.M().FaceGroups.Count(); })
        .def_property_readonly(
            "vertices",
            [](py::object Self) {
                // The property takes the Python object itself so it can be passed as the view's
                // base. That keeps the MeshObject, and with it the scene data, alive as long as
                // the array.
                const auto& L = Self.cast<const PyMeshObject&>().M().Vertices;
                // A list without storage gives a null pointer here, which ReadOnlyView replaces
                // with its own buffer when the count is 0.
                return ReadOnlyView(L.Data() ? L.Data()->data() : nullptr, static_cast<size_t>(L.Count()), 3,
                                    Self);
            },
            "The vertex positions, (N, 3) float32: a read-only view of the loaded data, not a copy.")
        .def_property_readonly(
            "normals",
            [](py::object Self) {
                // This is the same construction as for vertices, over the normals list.
                const auto& L = Self.cast<const PyMeshObject&>().M().Normals;
                return ReadOnlyView(L.Data() ? L.Data()->data() : nullptr, static_cast<size_t>(L.Count()), 3,
                                    Self);
            },
            "The normals, (N, 3) float32, a read-only view.")
        .def_property_readonly(
            "tex_coords",
            [](py::object Self) {
                // This is the same construction again, over the texture coordinate list, with
                // three columns per row.
                const auto& L = Self.cast<const PyMeshObject&>().M().TexCoords;
                return ReadOnlyView(L.Data() ? L.Data()->data() : nullptr, static_cast<size_t>(L.Count()), 3,
                                    Self);
            },
            "The texture coordinates s, t, r, (N, 3) float32, a read-only view.")
        .def("__repr__", [](const PyMeshObject& O) {
            // py::repr quotes the name the way Python prints a str, so the result reads like
            // <qrn.MeshObject 'box', 8 vertices>.
            return "<qrn.MeshObject " + std::string(py::repr(Latin1(O.M().Name))) + ", " +
                   std::to_string(O.M().Vertices.Count()) + " vertices>";
        });

    // Scene exposes no constructor. Its instances come from load, loads, demo, copy and
    // unpickling.
    py::class_<PyScene>(m, "Scene",
                        "A qrn scene in memory: mesh objects, materials, skeleton and animations as loaded "
                        "(read-only), and the physics tables, which can be changed and saved.\n\n"
                        "Made by qrn.load, qrn.loads or qrn.demo.")
        .def_property_readonly(
            "path", [](const PyScene& S) { return S.D().Path; }, "The name the scene was loaded by.")
        .def_property_readonly(
            "actor", [](const PyScene& S) { return S.D().Actor; },
            "Loaded as an animated model (its animations read).")
        .def_property_readonly(
            "physics_loaded", [](const PyScene& S) { return S.D().PhysicsLoaded; },
            "Whether the load read a physics chunk.")
        .def_property_readonly(
            "has_physics_tables", [](const PyScene& S) { return S.D().PhysicsWanted; },
            "False when loaded with physics=False: the tables are then empty and cannot change, and save "
            "keeps the file's physics as it was.")
        .def_property_readonly(
            "beeps", [](const PyScene& S) { return S.D().Beeps; },
            "Warning beeps the load sounded (recoverable inconsistencies of the file).")
        .def_property(
            "info_text", [](const PyScene& S) { return Latin1(S.D().InfoText); },
            [](PyScene& S, const py::str& T) { S.D().InfoText = FromLatin1(T, "info_text"); },
            "The text of the file's \"INF1\" chunk (8-bit text).")
        .def_property_readonly("mesh_objects", &MeshObjects, "The mesh objects, in file order.")
        .def_property_readonly("materials", &Materials,
                               "The materials: dicts of name, texture2_name, texture_image ((width, height) "
                               "or None), texture_disabled, ambient, diffuse, specular, emission, shininess.")
        .def_property_readonly(
            "skeleton", &Skeleton,
            "{'bones': [(id, name, parent id or -1), ...] parents first, 'frames': count}.")
        .def_property_readonly("animations", &Animations,
                               "The animations (actors only): dicts of name, start_frame, end_frame.")
        .def_property_readonly(
            "bodies", &Bodies,
            "The body table as a dict of copies: name (list of str), position (N, 3), size "
            "(N, 3), orientation (N, 4) x, y, z, w, mass (N,), all float32.")
        .def_property_readonly("geoms", &GeomsOf,
                               "The geometry table as a dict of copies: name, type (uint8, 1 = box), body "
                               "(int32 body index), size (M, 3) float32, mesh_links (list of int32 arrays).")
        .def_property_readonly("body_count", [](const PyScene& S) { return S.D().Bodys.size(); })
        .def_property_readonly("geom_count", [](const PyScene& S) { return S.D().Geoms.size(); })
        .def_property_readonly(
            "joint_count", [](const PyScene& S) { return S.D().Joints.size(); },
            "Joint records (only counted).")
        .def(
            "mesh_index", [](const PyScene& S, const py::str& Name) { return S.MeshIndex(Name); }, "name"_a,
            "The index of the first mesh object called name; KeyError when none is.")
        .def("set_body", &SetBody, "index"_a, py::kw_only(), "name"_a = py::none(), "position"_a = py::none(),
             "size"_a = py::none(), "orientation"_a = py::none(), "mass"_a = py::none(),
             "Changes the given fields of body index (orientation x, y, z, w; values stored as float32).")
        .def("set_bodies", &SetBodies, py::kw_only(), "position"_a = py::none(), "size"_a = py::none(),
             "orientation"_a = py::none(), "mass"_a = py::none(),
             "Sets whole columns of the body table: position (N, 3), size (N, 3), orientation (N, 4), mass "
             "(N,). Nothing changes when a shape is wrong (ValueError).")
        .def("add_body", &AddBody, "name"_a, "position"_a, "size"_a = std::array<float, 3>{1, 1, 1},
             "orientation"_a = std::array<float, 4>{0, 0, 0, 1}, "mass"_a = 1.0,
             "Appends a body record without geometry; returns its index.")
        .def("add_geom", &AddGeom, "body"_a, "size"_a, "mesh"_a = py::none(), "name"_a = py::none(),
             "type"_a = 1,
             "Appends a geometry of body (type 1: a box of size) linked to mesh (an index or a mesh object's "
             "name; None: drawn by nothing); its name is the body's unless given. Returns its index.")
        .def(
            "add_box",
            [](PyScene& S, const py::str& Name, const py::object& Position, const py::object& Size,
               const py::object& Orientation, double Mass, const py::object& Mesh) {
                // The mesh is looked up before the body goes in.
                if (!Mesh.is_none()) S.MeshIndex(Mesh);
                // This call is made only for its check. A bad size raises ValueError here, before
                // AddBody appends, so a failed add_box leaves no body behind; the mesh lookup
                // above works the same way.
                FloatsOf<3>(Size, "size");
                // The same size goes to the body and to its box geometry, so both have the same
                // extent.
                const long long Body = AddBody(S, Name, Position, Size, Orientation, Mass);
                // Type 1 is the box, and std::nullopt gives the geometry the body's name.
                AddGeom(S, Body, Size, Mesh, std::nullopt, 1);
                return Body;
            },
            "name"_a, "position"_a, "size"_a = std::array<float, 3>{1, 1, 1},
            "orientation"_a = std::array<float, 4>{0, 0, 0, 1}, "mass"_a = 1.0, "mesh"_a = py::none(),
            "Appends a body with one box geometry of the same size, shown by mesh (an index or a mesh "
            "object's name, e.g. one of the demo's box meshes). Returns the body's index.")
        .def("remove_body", &RemoveBody, "index"_a,
             "Removes body index and its geometries; later bodies move down by one, and geometries follow "
             "their bodies.")
        .def("set_geom", &SetGeom, "index"_a, py::kw_only(), "name"_a = py::none(), "size"_a = py::none(),
             "mesh_links"_a = py::none(), "body"_a = py::none(), "type"_a = py::none(),
             "Changes the given fields of geometry index.")
        .def("copy", &SceneCopy,
             "An independent copy of the tables and text (mesh objects are shared, read-only).")
        .def(
            "save",
            [](const PyScene& S, const py::object& Path) {
                // The path goes through os.fspath, as in load, so str and path-like objects are
                // both accepted.
                qrnpy::SaveScene(S.D(), py::str(py::module_::import("os").attr("fspath")(Path)));
            },
            "path"_a,
            "Writes the scene to path through the qrn writer: the loaded file's chunks as they were, the "
            "text and the physics tables from the scene. Written under a temporary name, loaded back and "
            "renamed onto path only when it reads back the same. FormatError when the format cannot hold "
            "the scene (a name with a line break, text beyond 8 bits, a count beyond int32); path is then "
            "left as it was.")
        .def(
            "to_bytes",
            [](const PyScene& S) {
                // The bytes come from the same scene data that save writes, but they are never
                // written to disk or loaded back.
                const std::vector<uint8_t> B = qrnpy::SceneBytes(S.D());
                return py::bytes(reinterpret_cast<const char*>(B.data()), B.size());
            },
            "The file save would write, as bytes (not checked by loading back).")
        .def(py::pickle(
            [](const PyScene& S) {
                // The pickled state is the file's bytes plus the path and both load flags.
                // Unpickling loads the bytes the same way the original scene was loaded.
                const std::vector<uint8_t> B = qrnpy::SceneBytes(S.D());
                return py::make_tuple(py::bytes(reinterpret_cast<const char*>(B.data()), B.size()),
                                      S.D().Path, S.D().PhysicsWanted, S.D().Actor);
            },
            [](const py::tuple& T) {
                // Anything other than a 4-tuple is refused before its items are cast.
                if (T.size() != 4) throw py::value_error("not a pickled qrn.Scene");
                const std::string B = T[0].cast<py::bytes>();
                return PyScene{qrnpy::LoadSceneBytes(std::vector<uint8_t>(B.begin(), B.end()),
                                                     T[1].cast<std::string>(), T[2].cast<bool>(),
                                                     T[3].cast<bool>())};
            }))
        .def("__repr__", [](const PyScene& S) {
            return "<qrn.Scene " + std::string(py::repr(py::str(S.D().Path))) + ": " +
                   std::to_string(S.D().Mesh->MeshObjects.Count()) + " mesh objects, " +
                   std::to_string(S.D().Bodys.size()) + " bodies, " + std::to_string(S.D().Geoms.size()) +
                   " geoms, " + std::to_string(S.D().Joints.size()) + " joints>";
        });

    m.def(
        "load",
        [](const py::object& Path, bool Physics, bool Actor) {
            // Both flags reach LoadScene unchanged. LoadScene's errors pass through the registered
            // exception types.
            return PyScene{
                qrnpy::LoadScene(py::str(py::module_::import("os").attr("fspath")(Path)), Physics, Actor)};
        },
        "path"_a, "physics"_a = true, "actor"_a = false,
        "Loads the qrn file path as qrninfo does (physics=False: as qrninfo --no-physics; actor=True: as "
        "qrninfo --actor, animations included). LoadError with the loader's message when it does not load. "
        "Texture files are looked for in the current folder, as the programs do.");
    m.def(
        "loads",
        [](const py::bytes& Data, const std::string& Name, bool Physics, bool Actor) {
            // The bytes are copied into a string, then into the vector<uint8_t> that
            // LoadSceneBytes takes.
            const std::string B = Data;
            return PyScene{
                qrnpy::LoadSceneBytes(std::vector<uint8_t>(B.begin(), B.end()), Name, Physics, Actor)};
        },
        "data"_a, "name"_a = "memory.qrn", "physics"_a = true, "actor"_a = false,
        "Loads a scene from the bytes of a qrn file (name picks the format by its extension).");
    m.def(
        "demo",
        [](const std::optional<long long>& Pile, const py::object& Path) {
            // The range is checked before the value is narrowed to int, so 10^12 raises ValueError
            // instead of wrapping to some other count.
            if (Pile && (*Pile < 0 || *Pile > 100000))
                throw py::value_error("pile must be from 0 to 100000 boxes, as qrndemo --pile takes");
            if (!Path.is_none()) {
                const std::string Name = py::str(py::module_::import("os").attr("fspath")(Path));
                if (Pile)
                    demoscene::WritePileScene(Name, static_cast<int>(*Pile));
                else
                    demoscene::WriteDemoScene(Name);
                // The file just written is loaded with its physics and not as an actor, as load
                // does by default.
                return PyScene{qrnpy::LoadScene(Name, true, false)};
            }
            const qrnwriter::TQrnFile File =
                Pile ? demoscene::BuildPileScene(static_cast<int>(*Pile)) : demoscene::BuildDemoScene();
            // Without a path, the scene is built in memory and loaded from its bytes. The name's
            // extension picks the format, as in loads.
            return PyScene{qrnpy::LoadSceneBytes(File.Build(), Pile ? "pile.qrn" : "demo.qrn", true, false)};
        },
        "pile"_a = py::none(), "path"_a = py::none(),
        "The demo scene, or with pile=N a pile of N unit boxes, as qrndemo writes it. With path the file and "
        "its texture are written there first (as qrndemo [--pile N] path does) and loaded from it.");

    py::class_<PySimulation>(
        m, "Simulation",
        "A physics run: the programs' start-up on one engine, as qrnsim runs it, and its "
        "steps.\n\n"
        "Simulation(source, engine='ode'): source is a Scene (its tables as they are now) "
        "or the path of a qrn file. engine 'ode' is tumbler_a's (0.0025 s of clock per "
        "step), 'newton' tumbler_b's (0.005 s); both advance the world 0.02 s per step. "
        "Start-up takes the first step, so steps is 1 and time one clock increment, as in "
        "qrnsim --json.\n\n"
        "One Simulation runs in a process at a time (the engines keep their world in one "
        "place): starting another closes this one. Also a context manager.")
        .def(py::init(&MakeSimulation), "source"_a, "engine"_a = "ode")
        .def(
            "step",
            [](PySimulation& S, long long N) {
                // The check runs before the interpreter's lock is released, because raising a
                // Python error needs that lock.
                if (N < 0) throw py::value_error("n must be 0 or more");
                // The interpreter's lock is released first and the mutex taken second, the same
                // order as in LockEngines. The guard is destroyed before Release, so the mutex is
                // freed before the interpreter's lock is taken back.
                py::gil_scoped_release Release;
                std::lock_guard<std::mutex> Lock(qrnpy::EngineMutex());
                // The callback takes the interpreter's lock back only to check for pending
                // signals. A KeyboardInterrupt raised there leaves through Step as
                // error_already_set.
                S.R().Step(N, [] {
                    py::gil_scoped_acquire Acquire;
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                });
            },
            "n"_a = 1,
            "Takes n steps, releasing the interpreter's lock meanwhile (other threads run). Ctrl+C stops it "
            "between steps. SimulationError when the engine fails a step (the Simulation is then closed).")
        .def_property_readonly(
            "positions", [](const PySimulation& S) { return Poses<3>(S, &qrnpy::TSimulationRun::Positions); },
            "Every box's position, (N, 3) float32, in box order (a new array).")
        .def_property_readonly(
            "orientations",
            [](const PySimulation& S) { return Poses<4>(S, &qrnpy::TSimulationRun::Orientations); },
            "Every box's orientation as a unit quaternion x, y, z, w (w >= 0), (N, 4) float32.")
        .def_property_readonly(
            "matrices",
            [](const PySimulation& S) {
                // Poses fills 16 floats per box, row after row. The reshape makes each run of 16
                // one 4x4 matrix, giving (N, 4, 4).
                py::array_t<float> A = Poses<16>(S, &qrnpy::TSimulationRun::Matrices);
                return A.reshape(
                    {static_cast<py::ssize_t>(S.R().Boxes().size()), py::ssize_t(4), py::ssize_t(4)});
            },
            "Every box's pose matrix, (N, 4, 4) float32, in scene form: rows 0 to 2 the box's axes, row 3 "
            "its position; the matrices qrnsim --json prints.")
        .def_property_readonly(
            "time", [](const PySimulation& S) { return S.R().Time(); },
            "The clock SimTime in seconds: steps times the engine's clock increment.")
        .def_property_readonly(
            "steps", [](const PySimulation& S) { return S.R().Steps(); },
            "Steps taken, the start-up's one included.")
        .def_property_readonly("engine", [](const PySimulation& S) { return S.R().Engine(); })
        .def_property_readonly("box_count", [](const PySimulation& S) { return S.R().Boxes().size(); })
        .def_property_readonly(
            "boxes",
            [](const PySimulation& S) {
                const auto& B = S.R().Boxes();
                // The table has one row per box, with columns for the body index, the geometry
                // index and the mesh object index (-1 for none).
                py::array_t<int32_t> A({B.size(), size_t(3)});
                for (size_t I = 0; I < B.size(); ++I) {
                    A.mutable_at(I, 0) = B[I].Body;
                    A.mutable_at(I, 1) = B[I].Geom;
                    A.mutable_at(I, 2) = B[I].Mesh;
                }
                return A;
            },
            "(N, 3) int32: for each box its body, its geometry and the mesh object it shows (-1 none).")
        .def_property_readonly("body_count", [](const PySimulation& S) { return S.R().BodyCount(); })
        .def_property_readonly("geom_count", [](const PySimulation& S) { return S.R().GeomCount(); })
        .def_property_readonly("joint_count", [](const PySimulation& S) { return S.R().JointCount(); })
        .def_property_readonly(
            "notices", [](const PySimulation& S) { return S.R().Notices(); },
            "What the engine said of limits its world reached (each once), as qrnsim prints on stderr.")
        .def_property_readonly("closed", [](const PySimulation& S) { return S.R().Closed(); })
        .def(
            "mass",
            [](const PySimulation& S, int Box) {
                // Read under the engine lock, so it cannot overlap a step running in another
                // thread.
                auto Lock = LockEngines();
                return S.R().Mass(Box);
            },
            "box"_a, "The mass box moves with in its engine (0 for a static box).")
        .def(
            "push",
            [](PySimulation& S, int Box, const py::object& Force, const py::object& Point) {
                // Both vectors are converted before waiting for the engine, so a malformed value
                // raises ValueError without blocking behind a running step.
                const auto F = FloatsOf<3>(Force, "force");
                const auto P = FloatsOf<3>(Point, "point");
                auto Lock = LockEngines();
                S.R().Push(Box, F, P);
            },
            "box"_a, "force"_a, "point"_a,
            "Adds force (world coordinates) at the world point to box for the next step only, waking it, as "
            "qrnview's grab pushes. ValueError when the box does not exist or is static, or a value is not "
            "finite.")
        .def(
            "close",
            [](PySimulation& S) {
                // Close is given the reason text "closed", the same one that __exit__ passes.
                auto Lock = LockEngines();
                S.R().Close("closed");
            },
            "Destroys the world; later calls raise SimulationError.")
        .def("__enter__", [](py::object Self) { return Self; })
        .def("__exit__",
             [](PySimulation& S, const py::args&) {
                 // Returns None, so an exception raised inside the with block is not suppressed.
                 auto Lock = LockEngines();
                 S.R().Close("closed");
             })
        .def("__repr__", [](const PySimulation& S) {
            // A closed run adds ", closed" before the closing bracket, for example <qrn.Simulation
            // ode, 3 boxes, 1 steps, closed>.
            return "<qrn.Simulation " + S.R().Engine() + ", " + std::to_string(S.R().Boxes().size()) +
                   " boxes, " + std::to_string(S.R().Steps()) + " steps" +
                   (S.R().Closed() ? ", closed>" : ">");
        });
}
