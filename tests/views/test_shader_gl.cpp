// The program slots on a real OpenGL context: the shipped files compile and
// link, failures install nothing and say why, slots asked for are installed
// at their first use, and use_program loads the
// uniforms, samplers and attributes each slot declares.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "views/gl_test_support.h"
#include "views/shader.h"
#include "views/shader_gl_fixture.h"

namespace {

// Drives the shader class against a live OpenGL context and checks the result through GL's own
// queries. The first tests install slots by bit mask, one bit per slot, and compare
// installed_mask, the captured log and the GL objects left behind. Tests of failures copy the
// shipped files into a temporary folder and then break or remove one, so that one file alone is
// the cause. The ShaderUse tests start with every slot installed, call use_program with a list of
// pointers to floats, and read uniforms, samplers and attribute arrays back from the program.
TEST_F(ShaderGl, EverySlotOfTheShippedFilesCompilesAndLinks) {
  log_capture log;
  shader set(gl_test::runtime_dir());
  for (int slot = 0; slot < shader::kSlots; ++slot) {
    EXPECT_TRUE(set.install_programs(1u << slot)) << "slot " << slot;
    // Equality, not a bit test: each call replaces the slots of the call before. After slot 3 the
    // mask must be 0x8, not 0xF.
    EXPECT_EQ(set.installed_mask, 1u << slot) << "slot " << slot;
  }
  // Turns every captured message into a failure of its own, so the driver's compile or link text
  // appears in the test output.
  for (const auto& r : log.records()) ADD_FAILURE() << r.text;
}

TEST_F(ShaderGl, ViewMaskAndFullMaskInstall) {
  log_capture log;
  shader set(gl_test::runtime_dir());
  // The second pass installs over the first on the same set, so the mask must match the new
  // request exactly there too.
  for (uint32_t mask : {shader::kViewMask, shader::kAllMask}) {
    ASSERT_TRUE(set.install_programs(mask)) << std::hex << mask;
    EXPECT_EQ(set.installed_mask, mask);
    for (int slot = 0; slot < shader::kSlots; ++slot) {
      if ((mask & (1u << slot)) == 0) continue;
      // Stops here on a bad name, since the queries below would only raise GL errors and leave
      // their results at 0.
      ASSERT_TRUE(glIsProgram(set.program[slot])) << slot;
      GLint attached = 0, linked = 0;
      glGetProgramiv(set.program[slot], GL_ATTACHED_SHADERS, &attached);
      glGetProgramiv(set.program[slot], GL_LINK_STATUS, &linked);
      // The vertex and the fragment stage both stay attached after linking.
      EXPECT_EQ(attached, 2) << slot;
      EXPECT_EQ(linked, GL_TRUE) << slot;
      // Location 0 is the first draw buffer. The query gives -1 when the program has no output of
      // that name, so this also catches a renamed output.
      EXPECT_EQ(glGetFragDataLocation(set.program[slot], "fragment_colour"), 0) << slot;
    }
  }
  EXPECT_EQ(log.records().size(), 0u);
  set.delete_programs();
  EXPECT_EQ(set.installed_mask, 0u);
  EXPECT_TRUE(no_gl_objects_left());
}

TEST_F(ShaderGl, AttributesSitAtTheirFixedLocations) {
  shader set(gl_test::runtime_dir());
  ASSERT_TRUE(set.install_programs(shader::kAllMask));
  // Slot: names the files use at locations 0, 1 and 2 (nullptr: not used).
  const struct {
    int slot;
    // Indexed by location. In the entry for slot 9 location 1 is skipped and "colour" must still
    // sit at 2, not move down to 1.
    const char* names[3];
  } cases[] = {
      {1, {"position", "normal", "colour"}},  {2, {"position", "normal", nullptr}},
      {9, {"position", nullptr, "colour"}},   {10, {"position", nullptr, nullptr}},
      {15, {"position", "normal", nullptr}},  {18, {"position", "normal", nullptr}},
      {19, {"position", nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    for (int loc = 0; loc < 3; ++loc) {
      if (c.names[loc] == nullptr) continue;
      // use_program's arrays are checked by these same numbers further down, so a name that moved
      // would be fed another attribute's data. GL gives -1 for an attribute the linked program
      // does not use, which is why the table lists only names in use.
      EXPECT_EQ(glGetAttribLocation(set.program[c.slot], c.names[loc]), loc) << c.slot << " " << c.names[loc];
    }
  }
}

TEST_F(ShaderGl, MaskZeroInstallsNothingAndSucceeds) {
  shader set(gl_test::runtime_dir());
  // An empty request counts as success, unlike a request whose files are absent, which returns
  // false in the next test.
  EXPECT_TRUE(set.install_programs(0));
  EXPECT_EQ(set.installed_mask, 0u);
  EXPECT_TRUE(no_gl_objects_left());
}

TEST_F(ShaderGl, EmptyFolderInstallsNothingAndSaysNothing) {
  gl_test::temp_dir dir;
  log_capture log;
  shader set(dir.path());
  // Absent files are a quiet failure: the call returns false but logs nothing. A file that is
  // there and does not compile is logged instead, as the tests below show.
  EXPECT_FALSE(set.install_programs(shader::kViewMask));
  EXPECT_FALSE(set.install_programs(shader::kAllMask));
  EXPECT_EQ(set.installed_mask, 0u);
  EXPECT_FALSE(set.sources_present());
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(no_gl_objects_left());
}

TEST_F(ShaderGl, SourcesArePresentOnlyWithBothFilesOfEverySlot) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  // The complete copy must pass first, so that the refusal after the removal can only come from
  // the one file taken away.
  EXPECT_TRUE(shader(dir.path()).sources_present());
  // Only the fragment file goes and its vertex partner stays, so a check of the vertex files alone
  // would not notice.
  ASSERT_EQ(std::remove((dir.path() + "/shaders/depth_of_field.frag").c_str()), 0);
  EXPECT_FALSE(shader(dir.path()).sources_present());
}

TEST_F(ShaderGl, CompileErrorNamesTheFileItsDefinitionsAndTheLog) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  // Compiles for slot 4, fails for slot 5 with its definition.
  dir.write("shaders/clear.frag",
            "#version 130\nout vec4 fragment_colour;\n"
            "void main() {\n#ifdef VARYING_COL\n  undeclared_name = 1.0;\n#endif\n"
            "  fragment_colour = vec4(1.0);\n}\n");
  log_capture log;
  shader set(dir.path());
  // One bad slot undoes the whole call. The slots built before slot 5 are deleted again and the
  // mask stays 0, so a caller never holds part of what it asked for.
  EXPECT_FALSE(set.install_programs(shader::kAllMask));
  EXPECT_EQ(set.installed_mask, 0u);
  EXPECT_TRUE(no_gl_objects_left()) << "slots 0 to 4 must be deleted again";

  // A single record, although many slots were requested: the first failure is the only one
  // reported.
  ASSERT_EQ(log.records().size(), 1u);
  const auto& r = log.records()[0];
  EXPECT_EQ(r.level, wxLOG_Warning);
  // Only the fixed opening is compared word for word. What follows is the driver's own log, whose
  // wording differs between GL implementations.
  const std::string head = "Error compiling GLSL file '" + dir.path() + "/shaders/clear.frag'.\n" +
                           "\nPre-processor definitions:\n VARYING_COL\n\nReported log:\n\n";
  ASSERT_EQ(r.text.substr(0, head.size()), head);
  // The search starts behind the opening, so the name has to come from the compiler's log itself.
  EXPECT_NE(r.text.find("undeclared_name", head.size()), std::string::npos) << r.text;
}

TEST_F(ShaderGl, CompileErrorWithoutDefinitionsOmitsTheirHeading) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  dir.write("shaders/render_font.vert", "#version 130\nthis is not GLSL\n");
  log_capture log;
  shader set(dir.path());
  // The request has to include the font slot for this to fail, so kViewMask must keep that bit for
  // the test to mean anything.
  EXPECT_FALSE(set.install_programs(shader::kViewMask));
  EXPECT_EQ(set.installed_mask, 0u);
  ASSERT_EQ(log.records().size(), 1u);
  const std::string head = "Error compiling GLSL file '" + dir.path() + "/shaders/render_font.vert'.\n" +
                           "\nReported log:\n\n";
  const std::string& text = log.records()[0].text;
  ASSERT_EQ(text.substr(0, head.size()), head);
  // Strictly longer than the opening, which shows that some compiler text was added without
  // depending on its wording.
  EXPECT_GT(text.size(), head.size());
  EXPECT_TRUE(no_gl_objects_left());
}

// Guards installing at first use: only the slots asked for, nothing before
// the view allows it, and a broken slot reported once however often asked,
// without keeping the others from installing.
TEST_F(ShaderGl, RequireInstallsWhatIsAskedAndReportsABrokenSlotOnce) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  dir.write("shaders/render_font.vert", "#version 130\nthis is not GLSL\n");
  log_capture log;
  shader set(dir.path());
  const uint32_t font = 1u << shader::kRenderFont, lines = 1u << shader::kNoLight2D;
  // Until installable is set, require refuses and builds nothing. The refusal is not remembered as
  // a failure, for the same request succeeds below.
  EXPECT_FALSE(set.require(lines));
  EXPECT_FALSE(set.available(lines));
  EXPECT_EQ(set.installed_mask, 0u);

  set.installable = true;
  // Holds although the font file is broken: nothing has tried to build it yet. So available tells
  // that no slot asked for is known to have failed, not that they all compile.
  EXPECT_TRUE(set.available(shader::kViewMask));
  EXPECT_TRUE(set.require(lines));
  EXPECT_EQ(set.installed_mask, lines);
  // Each repeat has to return false because of the font slot, while the log below must still hold
  // one record after all three.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(set.require(shader::kViewMask));
  EXPECT_EQ(set.installed_mask, lines);
  // The failed slot is remembered here, and this is what lets later calls refuse it without
  // compiling and reporting again.
  EXPECT_EQ(set.failed_mask, font);
  EXPECT_FALSE(set.available(font));
  EXPECT_TRUE(set.available(lines));
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_NE(log.records()[0].text.find("render_font.vert"), std::string::npos);
  EXPECT_TRUE(set.require(1u << shader::kFromTexture));
  // require adds to the slots already there, where install_programs replaces them. A failed slot
  // does not hinder one asked for later.
  EXPECT_EQ(set.installed_mask, lines | 1u << shader::kFromTexture);
  set.delete_programs();
  EXPECT_TRUE(no_gl_objects_left());
}

TEST_F(ShaderGl, LinkErrorNamesTheBaseName) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  // Both stages compile, but the fragment stage has no main().
  dir.write("shaders/no_light.frag",
            "#version 130\nout vec4 fragment_colour;\n"
            "void other() { fragment_colour = vec4(1.0); }\n");
  log_capture log;
  shader set(dir.path());
  // Both files pass the compiler, so the failure can only come from the link step, which has to
  // clean up and return false just as a compile error does.
  EXPECT_FALSE(set.install_programs(shader::kViewMask));
  EXPECT_EQ(set.installed_mask, 0u);
  ASSERT_EQ(log.records().size(), 1u);
  // Linking joins two files, so the message gives the name they share, without folder or
  // extension.
  const std::string head = "Error linking GLSL files for \"no_light\":\n\n";
  const std::string& text = log.records()[0].text;
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_GT(text.size(), head.size());
  EXPECT_TRUE(no_gl_objects_left());
}

// A slot built with extra definitions: each set compiled once and kept,
// the slot's own program back with none, a set that does not compile
// refused with the program in use kept, and every program deleted with the
// slot.
TEST_F(ShaderGl, VariantsAreBuiltOnceKeptAndDeletedWithTheSlot) {
  gl_test::temp_dir dir;
  dir.copy_shaders();
  dir.write("shaders/no_light.frag",
            "#version 130\nuniform vec4 surface_colour;\nout vec4 fragment_colour;\n"
            "#ifdef MARKED\nuniform float mark;\n#endif\n"
            "void main() {\n#ifdef BROKEN\n  undeclared_name = 1.0;\n#endif\n"
            "#ifdef MARKED\n  fragment_colour = surface_colour * mark;\n#else\n"
            "  fragment_colour = surface_colour;\n#endif\n}\n");
  log_capture log;
  shader set(dir.path());
  const int slot = shader::kNoLight2D;
  // A variant needs its slot installed first. The refusal is silent too, since the log is still
  // expected to be empty further down.
  EXPECT_FALSE(set.select_variant(slot, {L"MARKED"})) << "not installed";
  ASSERT_TRUE(set.install_programs(1u << slot));
  // Remembers the name of the program built without extra definitions, to recognise it when the
  // slot goes back to it.
  const GLuint own = set.program[slot];
  // Without MARKED the source does not declare "mark", so the location is -1. The presence of this
  // uniform tells the two programs apart from here on.
  ASSERT_EQ(glGetUniformLocation(own, "mark"), -1);
  float mat[16] = {}, colour[4] = {};
  // Makes the slot current before any switch, so that the change of variant is tested on a program
  // in use. The zeros in the arrays do not matter, but use_program reads 16 and 4 floats through
  // them.
  set.use_program(slot, 3, {mat, colour});
  ASSERT_EQ(current_program(), GLint(own));

  ASSERT_TRUE(set.select_variant(slot, {L"MARKED"}));
  // select_variant swaps the entry in program[], so code that looks the slot up there gets the
  // chosen variant. A name copied earlier still means the program it was copied from.
  const GLuint marked = set.program[slot];
  EXPECT_NE(marked, own);
  EXPECT_GE(glGetUniformLocation(marked, "mark"), 0);
  // The switch has to reach GL as well. If only program[] changed, drawing would go on with the
  // old program while the set took the slot for current.
  EXPECT_EQ(current_program(), GLint(marked)) << "a current slot stays current";
  ASSERT_TRUE(set.select_variant(slot, {}));
  // An empty list of definitions stands for the slot's own program, which was kept and not built
  // again.
  EXPECT_EQ(set.program[slot], own);
  ASSERT_TRUE(set.select_variant(slot, {L"MARKED"}));
  // An equal name proves reuse: the first MARKED program still exists, so a second build would
  // have been given another name.
  EXPECT_EQ(set.program[slot], marked) << "built once, then kept";
  EXPECT_TRUE(log.records().empty());

  EXPECT_FALSE(set.select_variant(slot, {L"BROKEN"}));
  // A failed build changes neither the table nor the program in use, so the slot can go on drawing
  // with its last variant.
  EXPECT_EQ(set.program[slot], marked);
  EXPECT_EQ(current_program(), GLint(marked));
  ASSERT_EQ(log.records().size(), 1u);
  // The leading space and the line end match the way definitions are listed in the message, one to
  // a line.
  EXPECT_NE(log.records()[0].text.find(" BROKEN\n"), std::string::npos) << log.records()[0].text;
  ASSERT_TRUE(set.select_variant(slot, {}));
  EXPECT_EQ(set.program[slot], own);

  set.delete_programs();
  EXPECT_TRUE(no_gl_objects_left());
  // Installed again, the slot starts from its own program.
  ASSERT_TRUE(set.install_programs(1u << slot));
  // No earlier choice of variant survives delete_programs: the slot comes back without the uniform
  // that MARKED adds.
  EXPECT_EQ(glGetUniformLocation(set.program[slot], "mark"), -1);
  set.delete_programs();
}

// The volume slots build with every set of the definitions the renderer
// picks them by, alone and together.
TEST_F(ShaderGl, VolumeSlotsBuildWithEverySetOfTheirVariantDefinitions) {
  log_capture log;
  shader set(gl_test::runtime_dir());
  const uint32_t volume = 1u << shader::kVolumeRender | 1u << shader::kVolumeRenderShadows |
                          1u << shader::kVolumeRenderOpaqueShadows;
  // All three slots must be installed before the loops, because select_variant refuses a slot that
  // is not.
  ASSERT_TRUE(set.install_programs(volume));
  const wxString names[4] = {L"LINEAR_SAMPLING", L"NO_GRADIENT_FADE", L"ONE_SAMPLE_PER_SLICE", L"NO_CROP"};
  // The shadowed slots' programs of a pass that carries the light through
  // empty space, after the settings' own.
  const std::vector<std::vector<wxString>> empty_space = {
      {}, {L"CLASSIFY_EMPTY"}, {L"CARRY_LIGHT", L"KEEP_DEPTH"}, {L"KEEP_DEPTH"}};
  for (int slot : {shader::kVolumeRender, shader::kVolumeRenderShadows, shader::kVolumeRenderOpaqueShadows}) {
    // The first entry of empty_space is the empty one, so the unshadowed slot runs with the
    // settings alone and the shadowed slots run with all four entries.
    const size_t sets = slot == shader::kVolumeRender ? 1 : empty_space.size();
    for (size_t e = 0; e < sets; ++e)
      for (int bits = e == 0 ? 1 : 0; bits < 16; ++bits) {
        // Each bit stands for one name: 5 is binary 0101 and gives LINEAR_SAMPLING and
        // ONE_SAMPLE_PER_SLICE. Counting starts at 1 for the first entry, as 0 would be the slot's
        // own program. That makes 15 sets for the unshadowed slot and 15 + 3 * 16 = 63 for each
        // shadowed one.
        std::vector<wxString> extra;
        for (int k = 0; k < 4; ++k)
          if (bits & (1 << k)) extra.push_back(names[k]);
        extra.insert(extra.end(), empty_space[e].begin(), empty_space[e].end());
        EXPECT_TRUE(set.select_variant(slot, extra)) << "slot " << slot << " set " << bits << " empty space " << e;
      }
    // The scene's depth taken as the far plane touches one line: alone and
    // with every other definition.
    for (size_t e = 0; e < sets; ++e)
      for (const bool all : {false, true}) {
        std::vector<wxString> extra;
        if (all) extra.assign(names, names + 4);
        extra.insert(extra.end(), empty_space[e].begin(), empty_space[e].end());
        extra.push_back(L"FAR_SCENE_DEPTH");
        EXPECT_TRUE(set.select_variant(slot, extra)) << "slot " << slot << " far depth, all " << all << " empty space " << e;
      }
  }
  for (const auto& r : log.records()) ADD_FAILURE() << r.text;
  set.delete_programs();
  // Covers the kept variants too: deleting the slots has to release every program built in the
  // loops.
  EXPECT_TRUE(no_gl_objects_left());
}

// Uniform values read back from a program.
std::vector<float> uniform_floats(GLuint program, const char* name, int count) {
  // Filled with a value no test expects, so an element that GL does not write shows up in the
  // comparison. count must be at least the number of components the uniform has, as GL writes that
  // many without knowing the size of the vector.
  std::vector<float> v(static_cast<size_t>(count), -99.0f);
  GLint loc = glGetUniformLocation(program, name);
  // An unknown name gives an empty vector, which cannot equal the filled vectors the tests compare
  // with.
  if (loc < 0) return {};
  glGetUniformfv(program, loc, v.data());
  return v;
}
GLint uniform_int(GLuint program, const char* name) {
  GLint v = -99;
  GLint loc = glGetUniformLocation(program, name);
  // Differs from the -99 above, so a failing test shows whether the uniform is absent (-100) or
  // was found but not written (-99). For a sampler the value read is its texture unit.
  if (loc < 0) return -100;
  glGetUniformiv(program, loc, &v);
  return v;
}

class ShaderUse : public ShaderGl {
 protected:
  void SetUp() override {
    ShaderGl::SetUp();
    // A skip inside the base SetUp only returns from that function, so without this check the GL
    // calls below would run in a skipped test.
    if (IsSkipped()) return;
    ASSERT_TRUE(set_.install_programs(shader::kAllMask));
    glGenBuffers(1, &buffer_);
    // Stays bound for the whole test. With a buffer bound, the pointers given to the attribute
    // arrays are byte offsets into it, which is how the tests read them back.
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    // Sixteen different values, 0.5 to 15.5, so a transposed or shifted matrix does not compare
    // equal.
    for (int i = 0; i < 16; ++i) mat_[i] = 0.5f + static_cast<float>(i);
  }
  // The set's programs and the buffer go before the base class tears down. After a skipped SetUp
  // buffer_ is still 0, a name GL ignores.
  void TearDown() override {
    set_.delete_programs();
    glDeleteBuffers(1, &buffer_);
    ShaderGl::TearDown();
  }
  // Entries for the lit surface slots: two matrices, lighting, direction,
  // three flags, colour, material.
  std::vector<const float*> surface_values(size_t n) {
    // The order is fixed by position: the colour is entry 7 and the material entry 8. The second
    // matrix is the first one shifted by a float, so loading the same matrix twice would be
    // noticed.
    std::vector<const float*> v = {mat_, mat_ + 1, lighting_, direction_, &yes_, &no_, &half_, colour_, material_};
    // Cuts the list to its first n entries. n may be at most 9, since a larger one would append
    // null pointers.
    v.resize(n);
    return v;
  }

  shader set_{gl_test::runtime_dir()};
  GLuint buffer_ = 0;
  // One float more than a matrix, because the second matrix starts at mat_ + 1 and reads up to
  // index 16, which stays 0.
  float mat_[17] = {};
  float lighting_[4] = {0.7f, 0.3f, 0.2f, 0.1f};
  float direction_[3] = {0.0f, 0.6f, 0.8f};
  float colour_[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  float material_[3] = {0.3f, 0.6f, 0.9f};
  // Chosen to pin the rule "above zero": -1 is not zero yet must load as false, and 0.5 would
  // truncate to 0 yet must load as true.
  float yes_ = 2.0f, no_ = -1.0f, half_ = 0.5f;
};

TEST_F(ShaderUse, SurfaceSlotLoadsEveryEntry) {
  // Eight entries end with the colour. The material is left out, which this slot accepts.
  set_.use_program(0, 3, surface_values(8));
  EXPECT_EQ(set_.current, 0);
  const GLuint p = set_.program[0];
  EXPECT_EQ(current_program(), static_cast<GLint>(p));
  std::vector<float> first(mat_, mat_ + 16), second(mat_ + 1, mat_ + 17);
  EXPECT_EQ(uniform_floats(p, "modelview_matrix", 16), first);
  EXPECT_EQ(uniform_floats(p, "modelviewproj_matrix", 16), second);
  EXPECT_EQ(uniform_floats(p, "lighting", 4), std::vector<float>(lighting_, lighting_ + 4));
  EXPECT_EQ(uniform_floats(p, "light1_direction", 3), std::vector<float>(direction_, direction_ + 3));
  EXPECT_EQ(uniform_int(p, "depth_peeling"), 1);       // 2.0 > 0
  EXPECT_EQ(uniform_int(p, "radiant_shadows"), 0);     // -1.0
  EXPECT_EQ(uniform_int(p, "ambient_occlusion"), 1);   // 0.5
  EXPECT_EQ(uniform_floats(p, "surface_diffuse", 4), std::vector<float>(colour_, colour_ + 4));
  // A sampler uniform holds the number of a texture unit. The renderer must bind each texture to
  // the same unit, so these numbers are fixed.
  const std::array<std::pair<const char*, int>, 4> units = {
      {{"texdepth0", 1}, {"texdepth1", 2}, {"texshadow", 3}, {"texambient", 4}}};
  for (const auto& u : units) EXPECT_EQ(uniform_int(p, u.first), u.second) << u.first;
}

TEST_F(ShaderUse, TooFewEntriesLoadNoValueButStillSamplersAndAttributes) {
  // Seven entries stop just before the colour. The list is refused as a whole: even "lighting",
  // which was supplied, keeps the 0 that GL gives every uniform at linking.
  set_.use_program(0, 5, surface_values(7));
  const GLuint p = set_.program[0];
  EXPECT_EQ(uniform_floats(p, "lighting", 4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(uniform_floats(p, "surface_diffuse", 4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(uniform_int(p, "depth_peeling"), 0);
  EXPECT_EQ(uniform_int(p, "texambient"), 4);
  GLint enabled = 0;
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, GL_TRUE);
}

TEST_F(ShaderUse, MaterialOnlyWithTheExtraEntry) {
  const struct {
    int slot;
    size_t entries;
    bool loaded;
  } cases[] = {{2, 8, false}, {2, 9, true}, {6, 9, true}, {3, 7, false}, {3, 8, true}, {5, 8, true}};
  for (const auto& c : cases) {
    // A new install links new programs with all uniforms at 0. Otherwise a material loaded by an
    // earlier case could be read back in a later one that expects none.
    ASSERT_TRUE(set_.install_programs(shader::kAllMask));  // fresh uniforms
    std::vector<const float*> v = surface_values(9);
    // Removing the colour moves the material to position 7. So slot 3 has it with 8 entries and
    // lacks it with 7, where slot 2 needs 9.
    if (c.slot % 2 == 1) v.erase(v.begin() + 7);  // per-vertex slots have no surface_diffuse
    v.resize(c.entries);
    set_.use_program(c.slot, 3, v);
    const std::vector<float> expected =
        c.loaded ? std::vector<float>(material_, material_ + 3) : std::vector<float>(3, 0.0f);
    EXPECT_EQ(uniform_floats(set_.program[c.slot], "surface_material", 3), expected)
        << "slot " << c.slot << " with " << c.entries;
    // Checked in both kinds of case: leaving the material out must not stop the other entries from
    // loading.
    EXPECT_EQ(uniform_floats(set_.program[c.slot], "lighting", 4), std::vector<float>(lighting_, lighting_ + 4))
        << "slot " << c.slot << " with " << c.entries;
  }
}

TEST_F(ShaderUse, IntAndBoolConversions) {
  // Slot 12: "update_rgba" is the float plus one half, truncated; bools are
  // 1 above zero.
  const struct {
    float rgba, depth;
    // Worked through: 1.6 + 0.5 = 2.1 gives 2, and 1.4 + 0.5 = 1.9 gives 1. For the depth flag
    // 0.01 is already true and -3 is false.
    int expect_rgba, expect_depth;
  } cases[] = {{1.6f, 0.0f, 2, 0}, {1.4f, 0.01f, 1, 1}, {0.0f, -3.0f, 0, 0}, {2.0f, 1.0f, 2, 1}};
  float size[2] = {256.0f, 128.0f};
  for (const auto& c : cases) {
    // Scalars are passed by address like the arrays, so the variables must live until the call
    // returns.
    set_.use_program(shader::kFromTexture, 4, {size, &c.rgba, &c.depth});
    const GLuint p = set_.program[shader::kFromTexture];
    EXPECT_EQ(uniform_int(p, "update_rgba"), c.expect_rgba) << c.rgba;
    EXPECT_EQ(uniform_int(p, "update_depth"), c.expect_depth) << c.depth;
    EXPECT_EQ(uniform_floats(p, "viewsize", 2), std::vector<float>(size, size + 2));
    EXPECT_EQ(uniform_int(p, "texrgba"), 1);
    EXPECT_EQ(uniform_int(p, "texdepth"), 2);
  }
  // Slot 19 loads its bool through the unsigned call.
  float radius = 3.5f;
  set_.use_program(shader::kBackground, 4, {mat_, lighting_, direction_, &radius, &yes_, colour_});
  const GLuint p = set_.program[shader::kBackground];
  // Starts at a value that is neither 0 nor 1, so a query that writes nothing is not taken for a
  // result.
  GLuint shadows = 7;
  glGetUniformuiv(p, glGetUniformLocation(p, "radiant_shadows"), &shadows);
  EXPECT_EQ(shadows, 1u);
  EXPECT_EQ(uniform_floats(p, "radius", 1), std::vector<float>{3.5f});
  EXPECT_EQ(uniform_int(p, "texshadow"), 3);
}

TEST_F(ShaderUse, FontSlotLoadsColourAndSamplers) {
  float peel = 0.0f;
  set_.use_program(shader::kRenderFont, 6, {&peel, colour_});
  const GLuint p = set_.program[shader::kRenderFont];
  EXPECT_EQ(uniform_floats(p, "surface_colour", 4), std::vector<float>(colour_, colour_ + 4));
  EXPECT_EQ(uniform_int(p, "depth_peeling"), 0);
  EXPECT_EQ(uniform_int(p, "texsurface"), 0);
  EXPECT_EQ(uniform_int(p, "texdepth0"), 1);
  EXPECT_EQ(uniform_int(p, "texdepth1"), 2);
}

TEST_F(ShaderUse, VolumeSlotWithNegativeCountOnlySetsAttributes) {
  // Sixteen floats for each of the 21 entries, enough for a matrix, so each entry can be read at
  // any width up to that.
  std::vector<float> values(21 * 16, 0.75f);
  std::vector<const float*> v;
  for (int i = 0; i < 21; ++i) v.push_back(values.data() + 16 * i);
  // The sign switches off uniforms and samplers, and the magnitude still counts the vertices. The
  // attributes are therefore laid out as for 10.
  set_.use_program(shader::kVolumeRender, -10, v);
  const GLuint p = set_.program[shader::kVolumeRender];
  EXPECT_EQ(uniform_floats(p, "lighting", 4), std::vector<float>(4, 0.0f));
  // Unit 0 is the value after linking. The positive call below sets 2, so the two cases cannot be
  // confused.
  EXPECT_EQ(uniform_int(p, "texmap1"), 0);
  void* pointer = nullptr;
  glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(pointer), 120);  // 12 bytes times 10 vertices

  // The slot is already current here, and the values must load all the same: only making the
  // program current is skipped for a repeated slot.
  set_.use_program(shader::kVolumeRender, 10, v);
  EXPECT_EQ(uniform_floats(p, "lighting", 4), std::vector<float>(4, 0.75f));
  EXPECT_EQ(uniform_int(p, "texmap1"), 2);
}

struct attribute_state {
  GLint enabled, size, type, normalised;
  std::intptr_t offset;
};

// Reads the state GL holds for one array. The pointer comes back as a byte offset, because the
// fixture keeps a buffer bound.
attribute_state attribute(GLuint index) {
  attribute_state a{};
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalised);
  void* p = nullptr;
  glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
  a.offset = reinterpret_cast<std::intptr_t>(p);
  return a;
}

TEST_F(ShaderUse, AttributeLayoutsForFourVertices) {
  // Per slot for N = 4: components of attributes 0 and 1 (0: disabled), and
  // attribute 2 as 0 disabled, 1 four floats at 48, 2 four bytes at 96.
  const struct {
    // With four vertices a block of three floats each takes 48 bytes. The second attribute
    // therefore starts at 48, and a colour starts at 48 without normals or at 96 behind them.
    int slot, pos, second, colour;
  } cases[] = {
      {0, 3, 3, 0}, {1, 3, 3, 2},  {6, 3, 3, 0},  {7, 3, 3, 2},  {8, 3, 0, 0},  {9, 3, 0, 1},
      {10, 2, 0, 0}, {11, 3, 2, 0}, {12, 2, 0, 0}, {13, 2, 0, 0}, {14, 2, 0, 0}, {15, 3, 3, 0},
      {17, 3, 3, 0}, {18, 3, 2, 0}, {19, 3, 0, 0}, {20, 2, 0, 0},
  };
  std::vector<float> values(21 * 16, 0.0f);
  std::vector<const float*> v;
  for (int i = 0; i < 21; ++i) v.push_back(values.data() + 16 * i);
  for (const auto& c : cases) {
    set_.use_program(c.slot, 4, v);
    attribute_state a0 = attribute(0), a1 = attribute(1), a2 = attribute(2);
    EXPECT_EQ(a0.enabled, GL_TRUE) << c.slot;
    EXPECT_EQ(a0.size, c.pos) << c.slot;
    EXPECT_EQ(a0.offset, 0) << c.slot;
    // The disabled case matters as much as the enabled one. Slot 8 follows slot 7, which switched
    // arrays 1 and 2 on, so use_program has to switch them off again.
    EXPECT_EQ(a1.enabled, c.second > 0 ? GL_TRUE : GL_FALSE) << c.slot;
    // A disabled array keeps the size and pointer of an earlier slot, so these are compared only
    // when it is enabled.
    if (c.second > 0) {
      EXPECT_EQ(a1.size, c.second) << c.slot;
      EXPECT_EQ(a1.offset, 48) << c.slot;
    }
    EXPECT_EQ(a2.enabled, c.colour > 0 ? GL_TRUE : GL_FALSE) << c.slot;
    if (c.colour == 1) {
      EXPECT_EQ(a2.type, GL_FLOAT) << c.slot;
      EXPECT_EQ(a2.offset, 48) << c.slot;
    } else if (c.colour == 2) {
      EXPECT_EQ(a2.type, GL_UNSIGNED_BYTE) << c.slot;
      EXPECT_EQ(a2.normalised, GL_TRUE) << c.slot;
      EXPECT_EQ(a2.size, 4) << c.slot;
      EXPECT_EQ(a2.offset, 96) << c.slot;
    }
  }
}

TEST_F(ShaderUse, SameSlotIsMadeCurrentOnce) {
  float peel = 0.0f;
  set_.use_program(shader::kRenderFont, 6, {&peel, colour_});
  // Behind the set's back: a second call with the same slot must not make
  // the program current again.
  glUseProgram(0);
  set_.use_program(shader::kRenderFont, 6, {&peel, colour_});
  // The set trusts its own current field and does not ask GL. Code that calls glUseProgram
  // directly leaves the two out of step until another slot is used or the set is stopped.
  EXPECT_EQ(current_program(), 0);
  EXPECT_EQ(set_.current, shader::kRenderFont);
  // Loading uniforms with no program current was an invalid operation.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  set_.use_program(shader::kNoLight2D, 6, {mat_, colour_});
  // A different slot is made current in GL again, which brings the set and the context back into
  // step.
  EXPECT_EQ(current_program(), static_cast<GLint>(set_.program[shader::kNoLight2D]));
}

TEST_F(ShaderUse, StopAndDeleteLeaveNoProgramCurrent) {
  float peel = 0.0f;
  set_.use_program(shader::kRenderFont, 6, {&peel, colour_});
  set_.stop_program();
  EXPECT_EQ(set_.current, -1);
  EXPECT_EQ(current_program(), 0);
  // Stopping also switches the arrays off, so later drawing does not inherit them.
  for (GLuint i = 0; i < 3; ++i) EXPECT_EQ(attribute(i).enabled, GL_FALSE) << i;

  // A slot that is not installed is ignored.
  set_.delete_program(shader::kRenderFont);
  // Only the one bit is cleared, and the other slots stay installed.
  EXPECT_EQ(set_.installed_mask, shader::kAllMask & ~(1u << shader::kRenderFont));
  set_.use_program(shader::kRenderFont, 6, {&peel, colour_});
  EXPECT_EQ(set_.current, -1);
  EXPECT_EQ(current_program(), 0);

  // Deleting the current program stops it first.
  set_.use_program(shader::kNoLight2D, 6, {mat_, colour_});
  // Copied before the deletion, so that the old name can still be asked about afterwards.
  const GLuint p = set_.program[shader::kNoLight2D];
  set_.delete_program(shader::kNoLight2D);
  EXPECT_EQ(set_.current, -1);
  EXPECT_EQ(current_program(), 0);
  // GL only marks a program for deletion while it is current, and glIsProgram would still be true.
  // Stopping it first is what makes the name go at once.
  EXPECT_FALSE(glIsProgram(p));
}

}  // namespace
