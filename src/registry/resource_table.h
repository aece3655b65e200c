// The table of every resource of the program. Each member points to one
// resource and is named as the resource (the comment resource "#" is
// RES_COMMENT; the 201 surface resources form the array RES_SURFACE). The
// members stand in a fixed order so that the runs other code walks through
// (RES_XTRANS..RES_YSCALE, the four zooms, the lighting) stay adjacent.
//
// The table is built once at start-up, after the configuration object exists,
// and destroyed at exit; its destructor frees the objects the resources hold
// and then every resource.
#pragma once

#include <cstdint>
#include <vector>

#include "registry/res_values.h"

// Gives the program one set of named, shared values, reached through resource_table or rt(). A
// write first leaves the new value pending in its resource; the flush started by
// make_pending_writes_happen commits it, and from then on read() returns it. write() stores and
// flushes at once, while write_no_changeprocs() only stores, so that related resources can be
// prepared together and flushed once. The type of a member decides what counts as a change: a
// differing value, any write at all, or a raise. rt() dereferences the pointer untested, so it may
// be used only after the table has been set.
class contour_object;
class volume_object;
class landmarks;
struct curve_set;
class reslice_info;
class surface_interp;
class fit_model;
class wrl_object;
class thickness;
class image_correlation;
class image_builder;
struct calipers_t;
// The fixed underlying type makes this enum complete without its enumerators, so a holder can
// store it by value. The full definition must name the same type, int32_t.
enum tool_selection_t : int32_t;
enum alert_t : int32_t;

class resource_table_t {
 public:
  // Counts resources, not members: the 241 single pointers below plus the 201 elements of
  // RES_SURFACE make 442. Adding or removing a member means changing this number too.
  static constexpr int kResourceCount = 442;
  static constexpr int kSurfaceCount = 201;  // one per object, 200 the shape model's
  // Matches the indices 0 to 3 that redisplay_reslice accepts. That lookup is a switch over four
  // named members, so raising this number alone would give null for the new planes.
  static constexpr int kReslicePlaneCount = 4;

  // A resource of the configuration class reads its saved value inside its own constructor. The
  // value checks must therefore be installed before such a resource is created if they are to
  // apply to that first read.
  resource_table_t();
  ~resource_table_t();
  // The table owns its resources through bare pointers; a copy would make two destructors free the
  // same ones.
  resource_table_t(const resource_table_t&) = delete;
  resource_table_t& operator=(const resource_table_t&) = delete;

  // RES_REDISPLAY_RESLICE0..3 by plane index; null for any other index.
  flag_res_t* redisplay_reslice(int index) const;

  genflag_res_t<std::vector<wxString>*>* RES_COMMENT = nullptr;
  // A flag's raise counter grows as soon as it is written, before any commit: at 4,
  // write_no_changeprocs() makes it 5 at once. cancel_write() does nothing here, so a raise cannot
  // be taken back.
  flag_res_t* RES_END_HEADER = nullptr;
  // Despite the class name, a long_res_t holds an int32_t, whatever the size of long on the
  // platform.
  long_res_t* RES_BUF_FRAMES = nullptr;
  bool_res_t* RES_POS_REC = nullptr;
  long_res_t* RES_BUF_WIDTH = nullptr;
  long_res_t* RES_BUF_HEIGHT = nullptr;
  bool_res_t* RES_BUF_RF = nullptr;
  bool_res_t* RES_BUF_DICOM = nullptr;
  genflag_res_t<std::vector<long>*>* RES_DICOM_FRAME_LIST = nullptr;
  wxString_res_t* RES_VERSION = nullptr;
  genflag_res_t<wxString>* RES_BIN_IM_FILENAME = nullptr;
  bool_res_t* RES_BUF_DOPPLER = nullptr;
  // First of eight adjacent members ending at RES_YSCALE; a member put between them would shift
  // what a walk over the run meets. Doubles are compared exactly, so even a rounding difference
  // counts as a change.
  double_res_t* RES_XTRANS = nullptr;
  double_res_t* RES_YTRANS = nullptr;
  double_res_t* RES_ZTRANS = nullptr;
  double_res_t* RES_AZIMUTH = nullptr;
  double_res_t* RES_ELEVATION = nullptr;
  double_res_t* RES_ROLL = nullptr;
  double_res_t* RES_XSCALE = nullptr;
  double_res_t* RES_YSCALE = nullptr;
  flag_res_t* IM = nullptr;
  long_res_t* RES_MASKED_DATA = nullptr;
  flag_res_t* CONT = nullptr;
  flag_res_t* OBJECT = nullptr;
  flag_res_t* CURVE = nullptr;
  flag_res_t* VOLUME = nullptr;
  flag_res_t* LANDMARK = nullptr;
  flag_res_t* FIDUCIAL = nullptr;
  bool_res_t* RES_CORRECTED_POS = nullptr;
  bool_res_t* RES_CORRECTED_PRESSURE = nullptr;
  genflag_res_t<image_correlation*>* RES_CORRELATION = nullptr;
  // With 3 committed, write_no_changeprocs(8) leaves read() at 3 and pending() at 8 until the
  // commit. Storing 3 again before then is not skipped, because pending still differs; it puts
  // pending back to 3, and the commit reports no change.
  long_res_t* RES_BUF_CURRENT_FRAME = nullptr;
  long_res_t* RES_FRAME_SIZE = nullptr;
  // File names are compared with SameAs, so a relative and an absolute path to the same file are
  // equal and rewriting one as the other is no change.
  gen_res_t<wxFileName>* RES_ASCII_FILENAME = nullptr;
  flag_res_t* RES_CMAP_CHANGED = nullptr;
  bool_res_t* RES_CMAP_BINARY = nullptr;
  bool_res_t* RES_SURFACE_CONNECT_OBJECTS = nullptr;
  bool_res_t* RES_SURFACE_CONNECT_HOLES = nullptr;
  bool_res_t* RES_SURFACE_COVER = nullptr;
  long_res_t* RES_SURFACE_RESOLUTION = nullptr;
  long_res_t* RES_SURFACE_SMOOTHING = nullptr;
  long_res_t* RES_SURFACE_COMPOUND_TYPE = nullptr;
  long_res_t* RES_SURFACE_COMPOUND_THICK = nullptr;
  long_res_t* RES_SEGMENT_TYPE = nullptr;
  long_res_t* RES_SEGMENT_FRAME = nullptr;
  bool_res_t* RES_SEGMENT_CONNECTED = nullptr;
  bool_res_t* RES_SEGMENT_RIDGES = nullptr;
  bool_res_t* RES_SEGMENT_VALLEYS = nullptr;
  long_res_t* RES_CMAP_GREY_LO = nullptr;
  long_res_t* RES_CMAP_GREY_HI = nullptr;
  long_res_t* RES_CMAP_GREY_ANTI = nullptr;
  long_res_t* RES_CMAP_RED_LO = nullptr;
  long_res_t* RES_CMAP_RED_HI = nullptr;
  long_res_t* RES_CMAP_BLUE_LO = nullptr;
  long_res_t* RES_CMAP_BLUE_HI = nullptr;
  long_res_t* RES_SEGMENT_RANGE = nullptr;
  long_res_t* RES_SEGMENT_OBJECTS = nullptr;
  long_res_t* RES_JUMP_THRESH = nullptr;
  long_res_t* RES_CONCAVITY_STRENGTH = nullptr;
  long_res_t* RES_SIMPLIFY_THRESH = nullptr;
  double_res_t* RES_REVIEW_ZOOM = nullptr;
  double_res_t* RES_OUTLINE_ZOOM = nullptr;
  double_res_t* RES_CENTRE_ZOOM = nullptr;
  double_res_t* RES_CORNER_ZOOM = nullptr;
  long_res_t* RES_OUTLINE_VIEW_ANGLE = nullptr;
  // Each component is a resource of its own. Calling write() on them in turn flushes after each,
  // so change procedures can see a mix of old and new components; store them with
  // write_no_changeprocs() and flush once.
  double_res_t* RES_OUTLINE_VIEWZ_X = nullptr;
  double_res_t* RES_OUTLINE_VIEWZ_Y = nullptr;
  double_res_t* RES_OUTLINE_VIEWZ_Z = nullptr;
  double_res_t* RES_OUTLINE_VIEWX_X = nullptr;
  double_res_t* RES_OUTLINE_VIEWX_Y = nullptr;
  double_res_t* RES_OUTLINE_VIEWX_Z = nullptr;
  double_res_t* RES_RESLICE_OPACITY = nullptr;
  bool_res_t* RES_LOCK_ZOOM = nullptr;
  // The holder classes have no text form: parsing logs a message and fails, and the string form is
  // empty. They also never touch the configuration file, whatever the class flags say.
  gen_res_t<tool_selection_t>* RES_TOOL = nullptr;
  flag_res_t* RES_IDLE_EVENT = nullptr;
  flag_res_t* RES_DICOM_REDRAW = nullptr;
  double_res_t* RES_DICOM_WIN_WIDTH = nullptr;
  double_res_t* RES_DICOM_WIN_CENTRE = nullptr;
  double_res_t* RES_DICOM_HUM = nullptr;
  double_res_t* RES_DICOM_HUB = nullptr;
  wxString_res_t* RES_DICOM_UNITS = nullptr;
  long_res_t* RES_DICOM_FILTER = nullptr;
  long_res_t* RES_DICOM_FILTER_Z = nullptr;
  wxString_res_t* RES_DICOM_BMD_PHANTOM = nullptr;
  double_res_t* RES_DICOM_BMD_SCALE = nullptr;
  double_res_t* RES_DICOM_BMD_OFFSET = nullptr;
  // Stands apart from the run that ends at RES_YSCALE, so a walk over that run does not reach it.
  double_res_t* RES_ZSCALE = nullptr;
  wxString_res_t* RES_ALERT_STRING = nullptr;
  gen_res_t<alert_t>* RES_ALERT_COLOUR = nullptr;
  wxString_res_t* RES_EXEC_DIR = nullptr;
  wxString_res_t* RES_CONFIG_DIR = nullptr;
  gen_res_t<reslice_info*>* RESLICE = nullptr;
  flag_res_t* RES_REDISPLAY_RESLICE0 = nullptr;
  flag_res_t* RES_REDISPLAY_RESLICE1 = nullptr;
  flag_res_t* RES_REDISPLAY_RESLICE2 = nullptr;
  flag_res_t* RES_REDISPLAY_RESLICE3 = nullptr;
  gen_res_t<image_builder*>* RES_PANORAMA = nullptr;
  flag_res_t* RES_REDISPLAY_PANORAMA = nullptr;
  bool_res_t* RES_DYNAMIC_UPDATE = nullptr;
  long_res_t* RES_CPU_GRAPHICS_POWER = nullptr;
  bool_res_t* RES_CMAP_VOLUME = nullptr;
  bool_res_t* RES_CMAP_LABELS = nullptr;
  flag_res_t* RES_REDISPLAY_VOLUME = nullptr;
  flag_res_t* RES_UPDATE_VOLUME = nullptr;
  flag_res_t* RES_UPDATE_VOLUME_MAP = nullptr;
  // Set true before a dragged slider's value is stored, with one flush for both. Further drag
  // steps store true again, which is no change once committed. The end of the drag sets it false.
  bool_res_t* RES_DYNAMIC_VOLUME = nullptr;
  double_res_t* RES_VOLUME_CROP_X_LOW = nullptr;
  double_res_t* RES_VOLUME_CROP_X_HIGH = nullptr;
  double_res_t* RES_VOLUME_CROP_Y_LOW = nullptr;
  double_res_t* RES_VOLUME_CROP_Y_HIGH = nullptr;
  double_res_t* RES_VOLUME_CROP_Z_LOW = nullptr;
  double_res_t* RES_VOLUME_CROP_Z_HIGH = nullptr;
  bool_res_t* RES_VOLUME_CROP_RESLICE = nullptr;
  long_res_t* RES_VOLUME_QUALITY = nullptr;
  long_res_t* RES_VOLUME_TRANSLUCENCY = nullptr;
  long_res_t* RES_VOLUME_WETNESS = nullptr;
  long_res_t* RES_VOLUME_CLARITY = nullptr;
  long_res_t* RES_VOLUME_BRIGHTNESS = nullptr;
  long_res_t* RES_VOLUME_GRADIENT = nullptr;
  wxString_res_t* RES_VOLUME_LANDMARK = nullptr;
  double_res_t* RES_VOLUME_LANDMARK_RADIUS = nullptr;
  bool_res_t* RES_VOLUME_LANDMARK_INVERT = nullptr;
  long_res_t* RES_VOLUME_SURFACE = nullptr;
  bool_res_t* RES_VOLUME_SURFACE_INVERT = nullptr;
  bool_res_t* RES_VOLUME_SURFACE_ANTIALIAS = nullptr;
  bool_res_t* RES_VOLUME_USE_ALPHA = nullptr;
  wxString_res_t* RES_MATERIAL_COLOUR = nullptr;
  double_res_t* RES_MATERIAL_ROUGHNESS = nullptr;
  double_res_t* RES_MATERIAL_METALLIC = nullptr;
  double_res_t* RES_MATERIAL_ANISOTROPY = nullptr;
  wxString_res_t* RES_FILENAME_STUB = nullptr;
  long_res_t* RES_CURRENT_TASK_PAGE = nullptr;
  long_res_t* RES_CURRENT_VISUAL_PAGE = nullptr;
  // A holder that does not compare: writing the same path twice counts as two changes, unlike
  // RES_ASCII_FILENAME.
  genflag_res_t<wxFileName>* RES_SCRIPT_FILENAME = nullptr;
  genflag_res_t<wxFileName>* RES_DEBUG_FILENAME = nullptr;
  // Empty text does not mean unset for the script texts; the unset state is kScriptInitialState.
  wxString_res_t* RES_SCRIPT_WRITE_MESSAGE = nullptr;
  wxString_res_t* RES_SCRIPT_RESULTS_DIR = nullptr;
  wxString_res_t* RES_SCRIPT_RESULTS_NAME = nullptr;
  wxString_res_t* RES_SCRIPT_FUNC_ARG = nullptr;
  bool_res_t* RES_IN_SCRIPT = nullptr;
  // Compares addresses only. Altering the object in place and writing the same pointer again is no
  // change, so another resource has to announce it. Storing a new pointer does not delete the old
  // object.
  gen_res_t<contour_object*>* RES_OBJECT = nullptr;
  long_res_t* CURRENT_OBJECT = nullptr;
  long_res_t* CURRENT_MAX_OBJECTS = nullptr;
  gen_res_t<volume_object*>* RES_VOLUME = nullptr;
  gen_res_t<curve_set*>* RES_CURVE = nullptr;
  // Every element starts null, and valid indices are 0 to 200. Writing the same pointer again
  // still counts as a change, which suits a surface altered in place.
  genflag_res_t<surface_interp*>* RES_SURFACE[kSurfaceCount] = {};
  gen_res_t<landmarks*>* RES_LANDMARKS = nullptr;
  bool_res_t* RES_SNAP_LANDMARKS = nullptr;
  flag_res_t* FINDING_LOCATION = nullptr;
  long_res_t* FIND_LOCATION_X = nullptr;
  long_res_t* FIND_LOCATION_Y = nullptr;
  long_res_t* RES_SEE_OUTLINES = nullptr;
  bool_res_t* RES_SEE_MARK = nullptr;
  long_res_t* RES_SEE_MARK_LOCKED = nullptr;
  bool_res_t* RES_SEE_DRAW = nullptr;
  long_res_t* RES_SEE_DRAW_LOCKED = nullptr;
  bool_res_t* RES_SEE_SSM = nullptr;
  long_res_t* RES_SEE_SSM_LOCKED = nullptr;
  bool_res_t* RES_SPINE_DISP_LANDMARK_NAMES = nullptr;
  bool_res_t* RES_SPINE_TASK = nullptr;
  bool_res_t* RES_PRESSURE_TASK = nullptr;
  bool_res_t* RES_DISPLAY_PIXELS = nullptr;
  bool_res_t* RES_DISPLAY_COG = nullptr;
  bool_res_t* RES_VRML2_SURFACES = nullptr;
  bool_res_t* RES_DAT_THICKNESS_FILES = nullptr;
  bool_res_t* RES_EXPERT_MODE = nullptr;
  long_res_t* RES_MOUSE_MIDDLE_OVERRIDE = nullptr;
  long_res_t* RES_MOUSE_RIGHT_OVERRIDE = nullptr;
  long_res_t* RES_ICON_SIZE = nullptr;
  long_res_t* RES_SHADER = nullptr;
  long_res_t* RES_TRANSLUCENT_LAYERS = nullptr;
  long_res_t* RES_OCCLUSION_RANGE = nullptr;
  bool_res_t* RES_RADIANT_SHADOWS = nullptr;
  // First of the four adjacent lighting members. RES_FOCUS_RANGE has the same type and follows
  // them directly, so a walk must stop after RES_LIGHTING_AMBIENT.
  double_res_t* RES_LIGHTING_FRONT_SIDE = nullptr;
  double_res_t* RES_LIGHTING_LEFT_RIGHT = nullptr;
  double_res_t* RES_LIGHTING_UP_DOWN = nullptr;
  double_res_t* RES_LIGHTING_AMBIENT = nullptr;
  double_res_t* RES_FOCUS_RANGE = nullptr;
  double_res_t* RES_FOCUS_DEPTH = nullptr;
  long_res_t* RES_GLUT_FONT = nullptr;
  long_res_t* RES_MOUSE_SENSITIVITY = nullptr;
  long_res_t* RES_CURSOR_ROTATION = nullptr;
  long_res_t* RES_CURSOR_MOVEMENT = nullptr;
  long_res_t* RES_SCROLL_ZOOM = nullptr;
  bool_res_t* RES_USE_SCROLLBARS = nullptr;
  // Text is compared with case, so "Red" and "red" are different values.
  wxString_res_t* RES_BACKGROUND = nullptr;
  bool_res_t* RES_BACKGROUND_CONST = nullptr;
  long_res_t* RES_DISPLAY_FEATURES = nullptr;
  long_res_t* RES_SETTINGS_MASK = nullptr;
  long_res_t* RES_POS_MANUAL_RADIUS = nullptr;
  long_res_t* RES_POS_MANUAL_ANGLE = nullptr;
  long_res_t* RES_POS_MANUAL_ROT = nullptr;
  double_res_t* RES_POS_MANUAL_SPAN = nullptr;
  long_res_t* RES_POS_MANUAL_TRAN = nullptr;
  bool_res_t* RES_POS_MANUAL = nullptr;
  genflag_res_t<thickness*>* RES_THICKNESS = nullptr;
  long_res_t* RES_THICKNESS_TYPE = nullptr;
  double_res_t* RES_THICKNESS_LINE = nullptr;
  long_res_t* RES_THICKNESS_WIDTH = nullptr;
  long_res_t* RES_THICKNESS_OUTPUT_DATA = nullptr;
  bool_res_t* RES_THICKNESS_INNER_LAYER = nullptr;
  bool_res_t* RES_THICKNESS_OUTER_LAYER = nullptr;
  bool_res_t* RES_THICKNESS_IN_FRAME = nullptr;
  bool_res_t* RES_THICKNESS_THRESHOLD = nullptr;
  bool_res_t* RES_THICKNESS_FWHM = nullptr;
  bool_res_t* RES_THICKNESS_REVERSE = nullptr;
  bool_res_t* RES_THICKNESS_ENDO_MODEL = nullptr;
  bool_res_t* RES_THICKNESS_DE_FROM_AC = nullptr;
  bool_res_t* RES_THICKNESS_LOCAL_DENSITY = nullptr;
  bool_res_t* RES_THICKNESS_POST_BLUR = nullptr;
  bool_res_t* RES_THICKNESS_METAL = nullptr;
  double_res_t* RES_THICKNESS_GAUSS = nullptr;
  double_res_t* RES_THICKNESS_RECT = nullptr;
  double_res_t* RES_THICKNESS_A = nullptr;
  double_res_t* RES_THICKNESS_B = nullptr;
  double_res_t* RES_THICKNESS_C = nullptr;
  double_res_t* RES_THICKNESS_C_AVERAGE = nullptr;
  double_res_t* RES_THICKNESS_A_AVERAGE = nullptr;
  long_res_t* RES_THICKNESS_SMOOTH = nullptr;
  long_res_t* RES_THICKNESS_SMOOTH_FILL = nullptr;
  long_res_t* RES_THICKNESS_MAP_DIRECTION = nullptr;
  long_res_t* RES_THICKNESS_OUTLIER_REJECT = nullptr;
  long_res_t* RES_THICKNESS_DISTANCE_REJECT = nullptr;
  bool_res_t* RES_THICKNESS_CREATE_CAPS = nullptr;
  long_res_t* RES_THICKNESS_CREATE_INNER = nullptr;
  long_res_t* RES_THICKNESS_CREATE_OUTER = nullptr;
  long_res_t* RES_THICKNESS_SCALE_HU = nullptr;
  long_res_t* RES_THICKNESS_SCALE_MM = nullptr;
  long_res_t* RES_THICKNESS_SCALE_HUMM = nullptr;
  long_res_t* RES_THICKNESS_ZERO_HU = nullptr;
  long_res_t* RES_THICKNESS_SURF = nullptr;
  long_res_t* RES_THICKNESS_DISP_MAP = nullptr;
  long_res_t* RES_THICKNESS_DISP_COL = nullptr;
  bool_res_t* RES_THICKNESS_DISP_DATA = nullptr;
  bool_res_t* RES_THICKNESS_DISP_FUNC = nullptr;
  bool_res_t* RES_THICKNESS_DISP_STEP = nullptr;
  flag_res_t* RES_REDISPLAY_THICKNESS = nullptr;
  flag_res_t* RES_NEW_SHAPE_MODEL = nullptr;
  genflag_res_t<fit_model*>* RES_FIT_MODEL = nullptr;
  genflag_res_t<wrl_object*>* RES_WRL_OBJECT = nullptr;
  bool_res_t* RES_INVERT_BSCAN = nullptr;
  // Holds the struct itself, so code that creates or reads this resource needs its full
  // definition, and read() returns a copy. The type also needs an == operator: the comparison is
  // compiled even though this holder never runs it.
  genflag_res_t<calipers_t>* RES_CALIPERS = nullptr;

 private:
  void make_data_file_resources();
  void make_view_settings();
  void make_parameters();
  void make_run_time_state();
  // All members start null, so a resource must have been created before anything can be attached
  // to it.
  void attach_line_procedures();
  void attach_range_checks();
  // Must run while the resources still exist, since the holders keep the addresses and delete
  // nothing themselves. Current, pending and previous may hold the same address, so each object
  // must be freed through just one of them.
  void release_held_objects();
};

// What the script's text resources (RES_SCRIPT_WRITE_MESSAGE, _RESULTS_DIR,
// _RESULTS_NAME, _FUNC_ARG) hold until a script sets them.
constexpr wchar_t kScriptInitialState[] = L"INITIAL_STATE";

// The one table, set by the application shell once it is built.
extern resource_table_t* resource_table;

// The table as a reference, for code that reads and sets resources.
inline resource_table_t& rt() { return *resource_table; }
