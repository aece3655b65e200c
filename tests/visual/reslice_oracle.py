"""A small NIfTI stack and, worked out from its voxels with numpy alone, the
images the reslice planes through a frame's centre show, for the program
checks that drive the Reslice and Ortho tabs.

The voxels are cubes of 0.5 mm, so that a reslice pixel of the frames' pixel
size covers one voxel along every axis. A voxel's value is the sum of three
band values, of its column (x), row (y) and frame (z), in bands several
voxels wide: inside a band a reslice pixel takes the band's value whatever
half-pixel convention or interpolation between frames the program uses, so
only pixels within a voxel of a band's edge are left out of a comparison.
Pixels beyond the data by more than a voxel show no data."""
import os

import numpy
import nibabel

from atspi_support import Program, choose_tab, extents, nodes, on_screen, shown, wait_for

W, H, D = 40, 30, 20  # columns, rows, frames
VOXEL_MM = 0.5
# (first voxel, value) of each band along an axis; the middle bands are wide
# enough that the planes through the frame's centre lie well inside them.
X_BANDS = [(0, 0), (6, 10), (30, 25)]
Y_BANDS = [(0, 3), (4, 20), (22, 34)]
Z_BANDS = [(0, 40), (5, 90), (10, 140), (15, 190)]
NO_DATA = -1
UNSURE = -2


def band_value(bands, index):
    value = None
    for first, v in bands:
        if index >= first:
            value = v
    return value


def volume():
    """The stack as a numpy array indexed [x, y, z], every value in 1..255
    and none equal to 128 (the views' default background grey)."""
    xs = numpy.array([band_value(X_BANDS, i) for i in range(W)])
    ys = numpy.array([band_value(Y_BANDS, i) for i in range(H)])
    zs = numpy.array([band_value(Z_BANDS, i) for i in range(D)])
    v = xs[:, None, None] + ys[None, :, None] + zs[None, None, :]
    assert v.min() >= 1 and v.max() <= 255 and not (v == 128).any()
    return v.astype(numpy.uint8)


def write_stack(path):
    image = nibabel.Nifti1Image(volume(), numpy.diag([VOXEL_MM, VOXEL_MM, VOXEL_MM, 1.0]))
    image.header.set_xyzt_units("mm")
    nibabel.save(image, path)


def _sure_value(vol, position):
    """The value at a continuous voxel position (x, y, z), in voxels (voxel i
    centred at i), when every voxel within half a voxel of it has the same
    value; NO_DATA when all of them lie outside the stack; UNSURE otherwise."""
    ranges = [range(int(numpy.floor(p - 0.5)), int(numpy.ceil(p + 0.5)) + 1) for p in position]
    values = set()
    for x in ranges[0]:
        for y in ranges[1]:
            for z in ranges[2]:
                inside = 0 <= x < W and 0 <= y < H and 0 <= z < D
                values.add(int(vol[x, y, z]) if inside else NO_DATA)
    return values.pop() if len(values) == 1 else UNSURE


def expected_image(across, down, centre, size):
    """The reslice image of size (width, height) pixels whose centre lies at
    the voxel position centre and whose columns and rows step along the
    voxel-axis vectors across and down: values, NO_DATA or UNSURE."""
    vol = volume()
    width, height = size
    image = numpy.full((height, width), UNSURE, dtype=int)
    centre = numpy.asarray(centre, dtype=float)
    across, down = numpy.asarray(across, dtype=float), numpy.asarray(down, dtype=float)
    for j in range(height):
        for i in range(width):
            p = centre + (i + 0.5 - width / 2.0) * across + (j + 0.5 - height / 2.0) * down
            image[j, i] = _sure_value(vol, p)
    return image


def ortho_images(frame):
    """The Ortho tab's two images with both planes centred on frame: the left
    plane (centre view) across the rows, the frame's columns along its width
    and the frames down it; the right plane (corner view) across the columns,
    the frame's rows along its width (as square as the frame is high)."""
    centre = (W / 2.0, H / 2.0, frame)
    left = expected_image((1, 0, 0), (0, 0, -1), centre, (W, H))
    right = expected_image((0, 1, 0), (0, 0, -1), centre, (H, H))
    return left, right


def reslice_image(frame):
    """The Reslice tab's image of plane 0 placed on frame: through the frame's
    centre at right angles to its rows (the image depth), the frame's columns
    down the image and the frames across it, in an image the frame's size
    times the square root of two."""
    size = (int(W * 2 ** 0.5), int(H * 2 ** 0.5))
    return expected_image((0, 0, 1), (1, 0, 0), (W / 2.0, H / 2.0, frame), size)


def shown_in_view(shot, box, expected):
    """Whether the view at box (x, y, width, height) shows expected from its
    top left pixel, on the view's own background."""
    x, y, w, h = box
    return matches(shot, (x, y), expected, shot[y + h - 6, x + w - 6])


def matches(shot, corner, expected, background):
    """Whether the screen image shot (numpy, rows x columns x 3) shows the
    expected image with its top left pixel at corner: every sure data pixel
    the value's grey, every sure no-data pixel the background colour."""
    x0, y0 = corner
    height, width = expected.shape
    if y0 < 0 or x0 < 0 or y0 + height > shot.shape[0] or x0 + width > shot.shape[1]:
        return False
    part = shot[y0:y0 + height, x0:x0 + width].astype(int)
    data = expected >= 0
    if not (part[data] == expected[data][:, None]).all():
        return False
    empty = expected == NO_DATA
    return bool((part[empty] == numpy.asarray(background)[None, :]).all())


def lower_views(app):
    """The program's on-screen views below the upper pair, left to right, as
    (x, y, width, height)."""
    boxes = [b for b in (extents(p) for p in nodes(app, "scroll pane") if on_screen(p)) if b[2] > 300]
    if not boxes:
        return []
    top = min(b[1] for b in boxes)
    return sorted((b for b in boxes if b[1] > top + 50), key=lambda b: b[0])


def start_on_stack(program_path, root, tab):
    """The program started on the stack (written to root) with the tab of
    that label chosen; the program and the frame slider. The user keeps the
    zoom at 1, so that a reslice pixel is a screen pixel, and the views draw
    no outlines over the images."""
    data = os.path.join(root, "stack.nii")
    write_stack(data)
    program = Program(program_path, root, [data], ini_lines=["RES_LOCK_ZOOM=1", "RES_SEE_OUTLINES=0"])
    wait_for("the stack loaded", lambda: shown(program.app, "label", "%d frames loaded." % D))
    choose_tab(program.app, tab)
    slider = wait_for("the frame slider", lambda: [s for s in nodes(program.app, "slider") if on_screen(s)
                                                   and s.queryValue().maximumValue == D - 1])[0]
    return program, slider
