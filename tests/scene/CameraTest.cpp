/*
 * Tests the Camera value type: its defaults and those of the light camera made by Scene, its fixed
 * 53-byte package record, its JSON form with lenient reading, and the view and projection matrices
 * it builds. Records come from test::recordOf and are read back through the PackageIn constructor,
 * so round trips compare whole byte records rather than single fields. Matrices are compared cell
 * by cell against glm::lookAt, glm::perspective or matrices built by hand, within a tolerance.
 */
#include "scene/Camera.h"
#include "content/Json.h"
#include "scene/Scene.h"

#include "tests/support/Records.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>

using namespace beatline;

namespace {

// glm indexes a matrix as [column][row], so the loops walk columns first, and each failure message
// names the one cell that differs.
void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "m[" << c << "][" << r << "]";
}

// memcpy copies the four bytes into a float, so the read needs no alignment and breaks no aliasing
// rule; the value is read in host byte order, so the comparison only matches when the record
// stores floats in that order.
float floatAt(const std::vector<uint8_t>& bytes, size_t offset) {
    float value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Every field differs from its default, so a round trip that dropped or swapped a field would
// show; direction_mode is true so the flag byte of the record is 1, not 0.
Camera sampleCamera() {
    Camera camera;
    camera.position = {1.5f, -2.0f, 3.25f};
    camera.direction = {4.0f, 5.0f, -6.0f};
    camera.up = {0.0f, 0.0f, 1.0f};
    camera.aspect = 1.75f;
    camera.fov = 60.0f;
    camera.znear = 0.5f;
    camera.zfar = 250.0f;
    camera.direction_mode = true;
    return camera;
}

TEST(Camera, DefaultsOfANewCameraAndOfTheLightCamera) {
    const Camera camera;
    EXPECT_EQ(camera.position, glm::vec3(300, 50, 0));
    EXPECT_EQ(camera.direction, glm::vec3(0, 0, 0));
    EXPECT_EQ(camera.up, glm::vec3(0, 1, 0));
    EXPECT_EQ(camera.aspect, 1.0f);
    EXPECT_EQ(camera.fov, 45.0f);
    EXPECT_EQ(camera.znear, 1.0f);
    EXPECT_EQ(camera.zfar, 1000.0f);
    EXPECT_FALSE(camera.direction_mode);
    EXPECT_FALSE(camera.orthographic);
    EXPECT_EQ(camera.ortho_size, 100.0f);

    // The light camera keeps the default position but is orthographic with a 90-degree field of
    // view; with direction_mode false its zero direction is a target point, so it looks at the
    // origin.
    const auto light = Scene::newLightCamera();
    EXPECT_EQ(light.position, camera.position);
    EXPECT_EQ(light.direction, glm::vec3(0, 0, 0)); // looks at the origin
    EXPECT_FALSE(light.direction_mode);
    EXPECT_EQ(light.fov, 90.0f);
    EXPECT_TRUE(light.orthographic);
    EXPECT_EQ(light.zfar, 1000.0f);
}

TEST(Camera, RecordIs53BytesInFieldOrderAndLeavesOutTheProjectionKind) {
    Camera camera = sampleCamera();
    // The projection kind and size are set to non-default values to show that the record leaves
    // them out: reading it back gives orthographic false and ortho_size 100.
    camera.orthographic = true;
    camera.ortho_size = 7.0f;
    const std::vector<uint8_t> bytes = test::recordOf(camera);
    ASSERT_EQ(bytes.size(), Camera::kRecordSize);
    ASSERT_EQ(bytes.size(), 53u);
    // Thirteen floats in field order: position, direction, up, aspect, fov, znear, zfar, 52 bytes
    // in all; byte 52, the last, is the direction_mode flag.
    const float expected[13] = {1.5f, -2.0f, 3.25f, 4.0f,  5.0f, -6.0f, 0.0f,
                                0.0f, 1.0f,  1.75f, 60.0f, 0.5f, 250.0f};
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(floatAt(bytes, i * 4), expected[i]) << "float " << i;
    EXPECT_EQ(bytes[52], 1);

    PackageIn in(bytes);
    const Camera read(in);
    // The reader must consume the record exactly, so records that follow one another in a package
    // stay aligned.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(test::recordOf(read), bytes);
    EXPECT_FALSE(read.orthographic);
    EXPECT_EQ(read.ortho_size, 100.0f);

    // Cut-short copies of the record are handed to the lambda, and reading each of them is
    // expected to fail rather than yield a camera.
    test::expectEveryTruncationFails(bytes, [](PackageIn& stream) { Camera truncated(stream); });
}

TEST(Camera, JsonRoundTripsAndReadsLeniently) {
    const Camera camera = sampleCamera();
    const Json value = camera.toJson(nullptr);
    EXPECT_EQ(value["position"], Json::array({1.5, -2.0, 3.25}));
    EXPECT_EQ(value["fov"], Json(60.0));
    EXPECT_EQ(value["direction_mode"], Json(true));
    // Dumping to text and parsing again checks the JSON as written; comparing the two records then
    // checks every recorded field in one step.
    const Camera read(Json::parse(value.dump()));
    EXPECT_EQ(test::recordOf(read), test::recordOf(camera));

    // Integral numbers read as their value, other kinds as 0 like missing ones; missing
    // vector elements are 0; without "direction_mode" the direction is a target.
    const Camera lenient(Json::parse(R"({"position": [1.0, 2], "direction": 5.0, "up": [0.0, 1.0, 0.0, 9.0],
                                         "aspect": 2, "fov": "45", "zfar": 100.0})"));
    EXPECT_EQ(lenient.position, glm::vec3(1, 2, 0));
    // A bare number where an array is expected gives the zero vector, and the extra fourth element
    // of up is ignored.
    EXPECT_EQ(lenient.direction, glm::vec3(0, 0, 0));
    EXPECT_EQ(lenient.up, glm::vec3(0, 1, 0));
    EXPECT_EQ(lenient.aspect, 2.0f);
    // The string "45" is not a number, so fov becomes 0, the same as the absent znear.
    EXPECT_EQ(lenient.fov, 0.0f);
    EXPECT_EQ(lenient.znear, 0.0f);
    EXPECT_EQ(lenient.zfar, 100.0f);
    EXPECT_FALSE(lenient.direction_mode);
    // Only a JSON boolean true sets the flag; the integer 1 leaves it false.
    EXPECT_FALSE(Camera(Json::parse(R"({"direction_mode": 1})")).direction_mode);
}

TEST(Camera, DirectionIsATargetPointOrAViewingDirection) {
    Camera camera;
    camera.position = {1, 2, 3};
    camera.direction = {0, 0, 5};
    camera.up = {0, 1, 0};

    // As a target: the point (0, 0, 5) is straight ahead.
    expectMatrixNear(camera.viewMatrix(),
                     glm::lookAt(glm::vec3(1, 2, 3), glm::vec3(0, 0, 5), glm::vec3(0, 1, 0)));
    const glm::vec4 target = camera.viewMatrix() * glm::vec4(0, 0, 5, 1);
    EXPECT_NEAR(target.x, 0, 1e-5);
    EXPECT_NEAR(target.y, 0, 1e-5);
    // The target is (-1, -2, 2) away from the camera, a distance of sqrt(1 + 4 + 4) = 3, and it
    // lies along the view's -z axis.
    EXPECT_NEAR(target.z, -std::sqrt(1.0f + 4.0f + 4.0f), 1e-5);

    // As a direction, of any length: the camera looks along +z from where it is.
    camera.direction_mode = true;
    // The point (1, 2, 13) is 10 units along +z from the camera, so in view space it sits at z =
    // -10; the length 5 of the direction does not scale the result.
    const glm::vec4 ahead = camera.viewMatrix() * glm::vec4(1, 2, 13, 1);
    EXPECT_NEAR(ahead.x, 0, 1e-5);
    EXPECT_NEAR(ahead.y, 0, 1e-5);
    EXPECT_NEAR(ahead.z, -10, 1e-5);
    // In direction mode the view equals lookAt aimed at position + direction; a one-unit step, (1,
    // 2, 4), gives the same matrix as (1, 2, 8) because lookAt uses only the heading.
    expectMatrixNear(camera.viewMatrix(),
                     glm::lookAt(glm::vec3(1, 2, 3), glm::vec3(1, 2, 4), glm::vec3(0, 1, 0)));
}

TEST(Camera, PerspectiveProjectionFromDegrees) {
    Camera camera;
    camera.fov = 90.0f;
    camera.aspect = 2.0f;
    camera.znear = 1.0f;
    camera.zfar = 101.0f;
    glm::mat4 expected(0.0f);
    expected[0][0] = 0.5f; // 1 / (tan(45 degrees) * aspect)
    expected[1][1] = 1.0f;
    expected[2][2] = -1.02f; // -(f + n) / (f - n)
    // Column 2, row 3 holds -1, which copies -z into w for the perspective divide.
    expected[2][3] = -1.0f;
    expected[3][2] = -2.02f; // -2 f n / (f - n)
    expectMatrixNear(camera.projectionMatrix(), expected);

    // A second, non-round set is compared with glm::perspective, which takes radians, so the field
    // of view in degrees is converted for the comparison.
    camera.fov = 37.5f;
    camera.aspect = 16.0f / 9.0f;
    camera.znear = 0.1f;
    camera.zfar = 500.0f;
    expectMatrixNear(camera.projectionMatrix(),
                     glm::perspective(glm::radians(37.5f), 16.0f / 9.0f, 0.1f, 500.0f));
}

TEST(Camera, OrthographicProjectionIgnoresAspectAndFieldOfView) {
    Camera camera;
    camera.orthographic = true;
    camera.ortho_size = 50.0f;
    camera.znear = 0.01f;
    camera.zfar = 1000.0f;
    // aspect and fov get values that would change a perspective matrix; the expected matrix has
    // neither, and spans plus and minus ortho_size on both x and y.
    camera.aspect = 3.0f;
    camera.fov = 10.0f;
    glm::mat4 expected(0.0f);
    expected[0][0] = 1.0f / 50.0f;
    expected[1][1] = 1.0f / 50.0f;
    expected[2][2] = -2.0f / (1000.0f - 0.01f);
    expected[3][2] = -(1000.0f + 0.01f) / (1000.0f - 0.01f);
    expected[3][3] = 1.0f;
    // The tolerance is tighter than the default because the expected entries are small: 1/50 is
    // 0.02 and -2/999.99 is about 0.002.
    expectMatrixNear(camera.projectionMatrix(), expected, 1e-7f);
}

} // namespace
