"""What the fixture makers beside this file share: a DICOM file written from
a pydicom data set with its file meta information, in the byte order and VR
encoding its transfer syntax names, and the data set of a plain secondary
capture image."""
import os

from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid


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


def secondary_capture(rows, cols, bits, spp, photometric, series, modality='OT', frames=1, study=None):
    """A secondary capture image of rows x cols pixels of spp unsigned samples
    of `bits` bits (interleaved when there are three), 0.5 mm apart, in the
    given series; with `study`, of patient '1' in that study. Its pixel data
    is the caller's."""
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    if study is not None:
        ds.PatientID = '1'
        ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = photometric
    if spp == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
    ds.PixelRepresentation = 0
    ds.PixelSpacing = [0.5, 0.5]
    if frames > 1:
        ds.NumberOfFrames = frames
    return ds
