// The DICOM data elements the readers know by name: one dictionary for the
// image parser and the object import, ordered by group and element.
#pragma once

#include <cstdint>

// Packs the group into the upper 16 bits and the element into the lower 16, so tags compared as
// plain numbers sort by group first, then by element. For example (0x0028, 0x0010) becomes
// 0x00280010. The result is a constant expression, which is what lets these names stand as case
// labels in a switch.
constexpr uint32_t dicom_tag(uint16_t group, uint16_t element) {
  // The group is widened before the shift; as a uint16_t it would be promoted to int, and 0xFFFE
  // shifted by 16 exceeds a 32-bit signed int.
  return (uint32_t(group) << 16) | element;
}

namespace dicom_dictionary {

// Groups with rules of their own: the file meta group is always explicit
// little endian; items and delimiters never carry a VR.
constexpr uint16_t FileMetaGroup = 0x0002;
// read_dicom_element_header tests for this group on the raw bytes, in both byte orders, so a
// change here does not reach that test.
constexpr uint16_t ItemGroup = 0xFFFE;

constexpr uint32_t MediaStorageSOPClassUID = dicom_tag(0x0002, 0x0002);
// The value under this tag decides how the elements after the file meta group are decoded, so it
// has to be read before them.
constexpr uint32_t TransferSyntaxUID = dicom_tag(0x0002, 0x0010);
constexpr uint32_t DirectoryRecordSequence = dicom_tag(0x0004, 0x1220);
constexpr uint32_t ImageType = dicom_tag(0x0008, 0x0008);
constexpr uint32_t SOPClassUID = dicom_tag(0x0008, 0x0016);
constexpr uint32_t SOPInstanceUID = dicom_tag(0x0008, 0x0018);
constexpr uint32_t ContentTime = dicom_tag(0x0008, 0x0033);
constexpr uint32_t Modality = dicom_tag(0x0008, 0x0060);
constexpr uint32_t SeriesDescription = dicom_tag(0x0008, 0x103E);
constexpr uint32_t SliceThickness = dicom_tag(0x0018, 0x0050);
constexpr uint32_t SeriesInstanceUID = dicom_tag(0x0020, 0x000E);
constexpr uint32_t PatientOrientation = dicom_tag(0x0020, 0x0020);
constexpr uint32_t ImagePositionPatient = dicom_tag(0x0020, 0x0032);
constexpr uint32_t ImageOrientationPatient = dicom_tag(0x0020, 0x0037);
constexpr uint32_t SliceLocation = dicom_tag(0x0020, 0x1041);
constexpr uint32_t PlanePositionSequence = dicom_tag(0x0020, 0x9113);
constexpr uint32_t PlaneOrientationSequence = dicom_tag(0x0020, 0x9116);
constexpr uint32_t SamplesPerPixel = dicom_tag(0x0028, 0x0002);
constexpr uint32_t PhotometricInterpretation = dicom_tag(0x0028, 0x0004);
constexpr uint32_t PlanarConfiguration = dicom_tag(0x0028, 0x0006);
// Stored as decimal text, unlike Rows and Columns, which are binary 16-bit numbers.
constexpr uint32_t NumberOfFrames = dicom_tag(0x0028, 0x0008);
constexpr uint32_t Rows = dicom_tag(0x0028, 0x0010);
constexpr uint32_t Columns = dicom_tag(0x0028, 0x0011);
constexpr uint32_t PixelSpacing = dicom_tag(0x0028, 0x0030);
constexpr uint32_t BitsAllocated = dicom_tag(0x0028, 0x0100);
constexpr uint32_t BitsStored = dicom_tag(0x0028, 0x0101);
constexpr uint32_t PixelRepresentation = dicom_tag(0x0028, 0x0103);
constexpr uint32_t PixelPaddingValue = dicom_tag(0x0028, 0x0120);
constexpr uint32_t WindowCenter = dicom_tag(0x0028, 0x1050);
constexpr uint32_t WindowWidth = dicom_tag(0x0028, 0x1051);
constexpr uint32_t RescaleIntercept = dicom_tag(0x0028, 0x1052);
constexpr uint32_t RescaleSlope = dicom_tag(0x0028, 0x1053);
// Each colour's data element lies 0x100 above its descriptor: 0x1101 goes with 0x1201, 0x1102 with
// 0x1202.
constexpr uint32_t RedPaletteDescriptor = dicom_tag(0x0028, 0x1101);
constexpr uint32_t GreenPaletteDescriptor = dicom_tag(0x0028, 0x1102);
constexpr uint32_t BluePaletteDescriptor = dicom_tag(0x0028, 0x1103);
constexpr uint32_t RedPaletteData = dicom_tag(0x0028, 0x1201);
constexpr uint32_t GreenPaletteData = dicom_tag(0x0028, 0x1202);
constexpr uint32_t BluePaletteData = dicom_tag(0x0028, 0x1203);
constexpr uint32_t SegmentedRedPaletteData = dicom_tag(0x0028, 0x1221);
constexpr uint32_t ModalityLUTSequence = dicom_tag(0x0028, 0x3000);
constexpr uint32_t PixelMeasuresSequence = dicom_tag(0x0028, 0x9110);
constexpr uint32_t PixelValueTransformationSequence = dicom_tag(0x0028, 0x9145);
constexpr uint32_t SegmentationType = dicom_tag(0x0062, 0x0001);
constexpr uint32_t SegmentSequence = dicom_tag(0x0062, 0x0002);
constexpr uint32_t SegmentNumber = dicom_tag(0x0062, 0x0004);
constexpr uint32_t SegmentLabel = dicom_tag(0x0062, 0x0005);
constexpr uint32_t SegmentIdentificationSequence = dicom_tag(0x0062, 0x000A);
constexpr uint32_t ReferencedSegmentNumber = dicom_tag(0x0062, 0x000B);
constexpr uint32_t DoseUnits = dicom_tag(0x3004, 0x0002);
// The identity walk uses only the presence of this element, as a sign that the file places its
// frames; the offsets themselves are passed over there.
constexpr uint32_t GridFrameOffsetVector = dicom_tag(0x3004, 0x000C);
constexpr uint32_t DoseGridScaling = dicom_tag(0x3004, 0x000E);
constexpr uint32_t StructureSetROISequence = dicom_tag(0x3006, 0x0020);
constexpr uint32_t ROINumber = dicom_tag(0x3006, 0x0022);
constexpr uint32_t ROIName = dicom_tag(0x3006, 0x0026);
constexpr uint32_t ROIDisplayColor = dicom_tag(0x3006, 0x002A);
constexpr uint32_t ROIContourSequence = dicom_tag(0x3006, 0x0039);
constexpr uint32_t ContourSequence = dicom_tag(0x3006, 0x0040);
constexpr uint32_t ContourGeometricType = dicom_tag(0x3006, 0x0042);
constexpr uint32_t NumberOfContourPoints = dicom_tag(0x3006, 0x0046);
constexpr uint32_t ContourData = dicom_tag(0x3006, 0x0050);
constexpr uint32_t ReferencedROINumber = dicom_tag(0x3006, 0x0084);
constexpr uint32_t SharedFunctionalGroupsSequence = dicom_tag(0x5200, 0x9229);
constexpr uint32_t PerFrameFunctionalGroupsSequence = dicom_tag(0x5200, 0x9230);
// The identity walk stops at group 0x7FE0 as a whole, so it ends at these two float forms as well,
// but it counts frames only for PixelData.
constexpr uint32_t FloatPixelData = dicom_tag(0x7FE0, 0x0008);
constexpr uint32_t DoubleFloatPixelData = dicom_tag(0x7FE0, 0x0009);
constexpr uint32_t PixelData = dicom_tag(0x7FE0, 0x0010);
constexpr uint32_t Item = dicom_tag(0xFFFE, 0xE000);
// Ends an item of undefined length, while SequenceDelimitationItem ends the sequence around it.
// Code that passes over nested content has to stop at both, or it runs on into the elements that
// follow.
constexpr uint32_t ItemDelimitationItem = dicom_tag(0xFFFE, 0xE00D);
constexpr uint32_t SequenceDelimitationItem = dicom_tag(0xFFFE, 0xE0DD);

}  // namespace dicom_dictionary
