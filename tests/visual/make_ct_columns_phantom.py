#!/usr/bin/env python3
"""A CT phantom of tissue columns in air for the volume rendering's colour
mappings, written as a signed 16-bit NIfTI volume in Hounsfield units with
nibabel.

512 x 512 pixels of 0.5 mm, 24 slices of 0.5 mm: air (-1000 HU) everywhere
but five columns that each fill slices 2 to 21 (10 mm along z), 80 pixels
wide in x and 200 in y, side by side with 16 pixels of air between them.
Column c (0..4) starts at x = 32 + 96 c, y = 156, and holds the c-th value
of VALUES. The corners are air, which the reader takes for padding.

Usage: make_ct_columns_phantom.py OUT.nii; prints the column boxes as JSON.
"""
import json
import sys

import nibabel as nib
import numpy as np

SIZE, SLICES, PIXEL_MM = 512, 24, 0.5
VALUES = [-700, -100, 40, 400, 1400]  # lung, fat, soft tissue, contrast, bone
X0, WIDTH, STEP, Y0, HEIGHT, Z0, DEPTH = 32, 80, 96, 156, 200, 2, 20


def main(out):
    volume = np.full((SIZE, SIZE, SLICES), -1000, dtype=np.int16)  # (x, y, z)
    boxes = []
    for c, hu in enumerate(VALUES):
        x = X0 + STEP * c
        volume[x:x + WIDTH, Y0:Y0 + HEIGHT, Z0:Z0 + DEPTH] = hu
        boxes.append({"hu": hu, "x": [x, x + WIDTH], "y": [Y0, Y0 + HEIGHT], "z": [Z0, Z0 + DEPTH]})
    image = nib.Nifti1Image(volume, np.diag([PIXEL_MM, PIXEL_MM, PIXEL_MM, 1.0]))
    image.header.set_xyzt_units("mm")
    nib.save(image, out)
    print(json.dumps(boxes))


if __name__ == "__main__":
    main(sys.argv[1])
