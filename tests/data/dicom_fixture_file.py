"""Writes a pydicom data set as a DICOM file with its file meta information,
in the byte order and VR encoding its transfer syntax names; the fixture
makers beside this file share it."""
import os

from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian


def write_dicom(ds, file_name, syntax=ExplicitVRLittleEndian):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = syntax
    fds = FileDataset(file_name, ds, file_meta=meta, preamble=b'\0' * 128)
    fds.is_little_endian = syntax != ExplicitVRBigEndian
    fds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    os.makedirs(os.path.dirname(file_name) or '.', exist_ok=True)
    fds.save_as(file_name, write_like_original=False)
