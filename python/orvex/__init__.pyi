# Type stubs of the orvex package: the names that `import orvex` gives, with
# the extension's classes and functions as the package re-exports them.
import os
from typing import (Any, BinaryIO, Callable, Dict, Iterable, Iterator, List, Optional, Sequence,
                    Tuple, Union)

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike]
_Paths = Union[_Path, Sequence[_Path]]
_Size = Optional[Tuple[int, int]]
_ViewLike = Union["View", npt.ArrayLike, None]
_Array = npt.NDArray[Any]

__all__: List[str]

class Mesh:
    vertices: npt.NDArray[np.float32]
    faces: npt.NDArray[np.int32]
    normals: npt.NDArray[np.float32]
    colors: npt.NDArray[np.float32]
    confidences: npt.NDArray[np.float32]
    k1: npt.NDArray[np.float32]
    k2: npt.NDArray[np.float32]
    dir1: npt.NDArray[np.float32]
    dir2: npt.NDArray[np.float32]
    curv_deriv: npt.NDArray[np.float32]
    @property
    def point_areas(self) -> npt.NDArray[np.float32]: ...
    @property
    def corner_areas(self) -> npt.NDArray[np.float32]: ...
    @property
    def path(self) -> Optional[str]: ...
    @property
    def has_colors(self) -> bool: ...
    @property
    def feature_scale(self) -> float: ...
    @property
    def smoothing_sigma(self) -> float: ...
    def __init__(self, vertices: npt.ArrayLike, faces: Optional[npt.ArrayLike] = None,
                 normals: Optional[npt.ArrayLike] = None,
                 colors: Optional[npt.ArrayLike] = None) -> None: ...
    def bounding_box(self) -> Tuple[Any, Any]: ...
    def bounding_sphere(self) -> Tuple[Any, float]: ...
    def clear_derived(self, what: str = "geometry") -> None: ...
    def compute_normals(self) -> None: ...
    def compute_curvatures(self) -> None: ...
    def compute_curv_derivs(self) -> None: ...
    def compute_point_areas(self) -> None: ...
    def copy(self) -> Mesh: ...
    def feature_size(self) -> float: ...
    def prepare(self) -> None: ...
    def remove_unused_vertices(self) -> None: ...
    def smooth(self, sigma: Optional[float] = None) -> None: ...
    def smooth_normals(self, sigma: Optional[float] = None) -> None: ...
    def smooth_curvatures(self, sigma: Optional[float] = None) -> None: ...
    def smooth_curv_derivs(self, sigma: Optional[float] = None) -> None: ...
    def subdivide(self, scheme: str = "loop") -> None: ...
    def write(self, path: _Path) -> None: ...

class DrawOptions:
    """Every option of the viewer by name; flags are bools."""
    def __init__(self, **options: Any) -> None: ...
    def apply_keys(self, keys: str, mesh: Optional[Mesh] = None) -> str: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def copy(self) -> DrawOptions: ...
    @staticmethod
    def names() -> List[str]: ...
    # The options, one property each (DrawOptions.names()).
    draw_exterior_silhouette: bool
    draw_occluding_contours: bool
    draw_suggestive_contours: bool
    draw_suggestive_highlights: bool
    draw_principal_highlights_r: bool
    draw_principal_highlights_v: bool
    draw_ridges: bool
    draw_valleys: bool
    draw_apparent_ridges: bool
    draw_k_zero: bool
    draw_h_zero: bool
    draw_dwkr: bool
    draw_boundaries: bool
    draw_isophotes: bool
    num_isophotes: int
    draw_topo_lines: bool
    num_topo_lines: int
    topo_offset: float
    draw_hidden_lines: bool
    trim_inside_contours: bool
    trim_sc: bool
    trim_sh: bool
    trim_ph: bool
    trim_rv: bool
    trim_ar: bool
    sc_thresh: float
    sh_thresh: float
    ph_thresh: float
    rv_thresh: float
    ar_thresh: float
    texture_mapping: bool
    fade_lines: bool
    draw_in_color: bool
    hermite_interp: bool
    mesh_style: int
    draw_edges: bool
    lighting_style: int
    light_direction: List[float]
    light_on_camera: bool
    mend_mesh: bool
    draw_normals: bool
    draw_principal1: bool
    draw_principal2: bool
    draw_asymptotic: bool
    draw_proj_view: bool
    draw_view_perp: bool
    dual_viewport: bool
    field_of_view: float

class View:
    def __init__(self, matrix: Optional[npt.ArrayLike] = None) -> None: ...
    @property
    def matrix(self) -> npt.NDArray[np.float64]: ...
    @matrix.setter
    def matrix(self, value: npt.ArrayLike) -> None: ...
    @property
    def eye(self) -> npt.NDArray[np.float32]: ...
    @staticmethod
    def read(path: _Path) -> View: ...
    def write(self, path: _Path) -> None: ...
    def project(self, points: npt.ArrayLike, size: _Size = None,
                options: Optional[DrawOptions] = None) -> npt.NDArray[np.float64]: ...

class Image(np.ndarray):
    def _repr_png_(self) -> Optional[bytes]: ...

class Segments:
    world: npt.NDArray[np.float32]
    image: npt.NDArray[np.float32]
    color: npt.NDArray[np.float32]
    alpha: npt.NDArray[np.float32]
    width: npt.NDArray[np.float32]
    def __init__(self, world: _Array, image: _Array, color: _Array, alpha: _Array,
                 width: _Array) -> None: ...
    def __len__(self) -> int: ...

class LineSet:
    kind: str
    # Segments, or with extract_lines(..., chains=True) lists of N x 2 polylines.
    visible: Union[Segments, List[npt.NDArray[np.float64]]]
    hidden: Union[Segments, List[npt.NDArray[np.float64]]]
    def __init__(self, kind: str, visible: Any, hidden: Any) -> None: ...

def read(path: _Path, prepare: bool = True, mend_mesh: bool = True) -> Mesh: ...
def default_view(mesh: Mesh, options: Optional[DrawOptions] = None) -> View: ...
def initial_view(mesh: Mesh, options: Optional[DrawOptions] = None,
                 view_file: Optional[_Path] = None) -> View: ...
def orbit(mesh: Mesh, n: int, elevation: float = 0.0,
          options: Optional[DrawOptions] = None) -> List[View]: ...
def look_at(eye: Sequence[float], target: Sequence[float],
            up: Sequence[float] = (0, 1, 0)) -> View: ...
def render(mesh: Mesh, options: Optional[DrawOptions] = None, view: _ViewLike = None,
           size: _Size = None) -> Image: ...
def render_to_file(mesh: Mesh, path: Union[_Paths, BinaryIO],
                   options: Optional[DrawOptions] = None, view: _ViewLike = None,
                   size: _Size = None, *,
                   background: Union[str, bool, None] = "auto", plot: bool = False,
                   tolerance: float = 0.1, page_mm: Optional[Tuple[float, float]] = None,
                   keep_short_paths: bool = False,
                   format: Optional[str] = None) -> List[str]: ...
def extract_lines(mesh: Mesh, options: Optional[DrawOptions] = None, view: _ViewLike = None,
                  size: _Size = None, *, chains: bool = False) -> Dict[str, LineSet]: ...
def set_verbose(on: bool) -> None: ...
def set_num_threads(n: int) -> None: ...
def get_num_threads() -> int: ...
# orvex.many: a list per job of orvex.many.Output (path, status, seconds, error, notes).
def render_many(jobs: Any, client: Any = None, progress: Any = None,
                workers: Optional[int] = None) -> List[List[Any]]: ...
def render_as_completed(jobs: Iterable[Any], client: Any = None, workers: Optional[int] = None,
                        notice: Optional[Callable[[str], None]] = None
                        ) -> Iterator[Tuple[int, List[Any]]]: ...
