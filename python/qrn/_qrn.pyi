# SPDX-License-Identifier: MIT
"""Types of qrn._qrn, the extension the package qrn re-exports."""

import os
from typing import Any, Literal, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, os.PathLike[str]]
_Vec3 = Union[Sequence[float], npt.NDArray[Any]]
_Vec4 = Union[Sequence[float], npt.NDArray[Any]]
_F32 = npt.NDArray[np.float32]

__version__: str

class Error(Exception):
    """The base of the errors of qrn."""

class LoadError(Error):
    """A file that does not load; the message is the one qrninfo and qrnsim print."""

class FormatError(Error):
    """A scene that a qrn file cannot hold, or a file that does not read back the same."""

class SimulationError(Error):
    """A world that cannot be built, a step the engine failed, or a closed Simulation."""

class MeshObject:
    """One mesh object of a scene (read-only)."""

    @property
    def name(self) -> str: ...
    @property
    def kind(self) -> str: ...
    @property
    def mode(self) -> int: ...
    @property
    def visible(self) -> bool: ...
    @property
    def vertex_count(self) -> int: ...
    @property
    def face_group_count(self) -> int: ...
    @property
    def vertices(self) -> _F32:
        """(N, 3) float32, a read-only view of the loaded data."""
    @property
    def normals(self) -> _F32: ...
    @property
    def tex_coords(self) -> _F32: ...

class Scene:
    """A qrn scene in memory: meshes, materials, skeleton, animations (read-only) and the physics
    tables, which can be changed and saved."""

    @property
    def path(self) -> str: ...
    @property
    def actor(self) -> bool: ...
    @property
    def physics_loaded(self) -> bool: ...
    @property
    def has_physics_tables(self) -> bool: ...
    @property
    def beeps(self) -> int: ...
    @property
    def info_text(self) -> str: ...
    @info_text.setter
    def info_text(self, value: str) -> None: ...
    @property
    def mesh_objects(self) -> list[MeshObject]: ...
    @property
    def materials(self) -> list[dict[str, Any]]: ...
    @property
    def skeleton(self) -> dict[str, Any]:
        """{'bones': [(id, name, parent id or -1), ...], 'frames': count}."""
    @property
    def animations(self) -> list[dict[str, Any]]: ...
    @property
    def bodies(self) -> dict[str, Any]:
        """name (list[str]), position (N, 3), size (N, 3), orientation (N, 4) x, y, z, w, mass (N,)."""
    @property
    def geoms(self) -> dict[str, Any]:
        """name, type (uint8), body (int32), size (M, 3), mesh_links (list of int32 arrays)."""
    @property
    def body_count(self) -> int: ...
    @property
    def geom_count(self) -> int: ...
    @property
    def joint_count(self) -> int: ...
    def mesh_index(self, name: str) -> int: ...
    def set_body(
        self,
        index: int,
        *,
        name: Optional[str] = None,
        position: Optional[_Vec3] = None,
        size: Optional[_Vec3] = None,
        orientation: Optional[_Vec4] = None,
        mass: Optional[float] = None,
    ) -> None: ...
    def set_bodies(
        self,
        *,
        position: Optional[npt.ArrayLike] = None,
        size: Optional[npt.ArrayLike] = None,
        orientation: Optional[npt.ArrayLike] = None,
        mass: Optional[npt.ArrayLike] = None,
    ) -> None: ...
    def add_body(
        self, name: str, position: _Vec3, size: _Vec3 = ..., orientation: _Vec4 = ..., mass: float = 1.0
    ) -> int: ...
    def add_geom(
        self,
        body: int,
        size: _Vec3,
        mesh: Union[int, str, None] = None,
        name: Optional[str] = None,
        type: int = 1,
    ) -> int: ...
    def add_box(
        self,
        name: str,
        position: _Vec3,
        size: _Vec3 = ...,
        orientation: _Vec4 = ...,
        mass: float = 1.0,
        mesh: Union[int, str, None] = None,
    ) -> int: ...
    def remove_body(self, index: int) -> None: ...
    def set_geom(
        self,
        index: int,
        *,
        name: Optional[str] = None,
        size: Optional[_Vec3] = None,
        mesh_links: Optional[Sequence[int]] = None,
        body: Optional[int] = None,
        type: Optional[int] = None,
    ) -> None: ...
    def copy(self) -> Scene: ...
    def save(self, path: _Path) -> None: ...
    def to_bytes(self) -> bytes: ...

def load(path: _Path, physics: bool = True, actor: bool = False) -> Scene: ...
def loads(data: bytes, name: str = "memory.qrn", physics: bool = True, actor: bool = False) -> Scene: ...
def demo(pile: Optional[int] = None, path: Optional[_Path] = None) -> Scene: ...

class Simulation:
    """The programs' start-up on one engine, as qrnsim runs it, and its steps."""

    def __init__(self, source: Union[Scene, _Path], engine: Literal["ode", "newton"] = "ode") -> None: ...
    def step(self, n: int = 1) -> None:
        """Takes n steps with the interpreter's lock released."""
    @property
    def positions(self) -> _F32:
        """(N, 3) float32."""
    @property
    def orientations(self) -> _F32:
        """(N, 4) float32, x, y, z, w."""
    @property
    def matrices(self) -> _F32:
        """(N, 4, 4) float32, rows: the axes, then the position."""
    @property
    def time(self) -> float: ...
    @property
    def steps(self) -> int: ...
    @property
    def engine(self) -> str: ...
    @property
    def box_count(self) -> int: ...
    @property
    def boxes(self) -> npt.NDArray[np.int32]: ...
    @property
    def body_count(self) -> int: ...
    @property
    def geom_count(self) -> int: ...
    @property
    def joint_count(self) -> int: ...
    @property
    def notices(self) -> list[str]: ...
    @property
    def closed(self) -> bool: ...
    def mass(self, box: int) -> float: ...
    def push(self, box: int, force: _Vec3, point: _Vec3) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> Simulation: ...
    def __exit__(self, *args: object) -> None: ...
