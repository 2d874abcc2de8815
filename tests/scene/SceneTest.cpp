/*
 * Tests Scene's default state, its binary record, its JSON form and the camera that PreparedScene
 * picks for each pass. The binary tests write scenes through PackageOut, read them back through
 * PackageIn, and then turn the stored ids back into pointers with resolveReferences and an IdMap.
 * The JSON tests follow the same path, using names and resolveNames with a NameIndex. Expected
 * records are built by hand from stringBytes and u64At, so a change to the field order or the
 * field sizes makes these byte comparisons fail. LogCapture collects the stdout lines that
 * unresolved references produce.
 */
#include "scene/Scene.h"
#include "content/Json.h"
#include "scene/Model.h"
#include "scene/PreparedScene.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace beatline;

namespace {

// Yields the exact bytes PackageOut writes for a string, so expected records can be built without
// depending on how strings are encoded.
std::vector<uint8_t> stringBytes(const std::string& text) {
    PackageOut out;
    out.writeString(text);
    return out.bytes;
}

// Copies 8 bytes starting at offset into a uint64_t in the machine's byte order. memcpy avoids an
// unaligned read, and the caller must keep offset + 8 within the vector.
uint64_t u64At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// With directionMode false, direction is a target point to look at; with it true, direction is a
// direction.
std::unique_ptr<Camera> cameraAt(glm::vec3 position, glm::vec3 direction, bool directionMode) {
    auto camera = std::make_unique<Camera>();
    camera->position = position;
    camera->direction = direction;
    camera->direction_mode = directionMode;
    return camera;
}

TEST(Scene, NewSceneHasNoContentAndTheFullShadowSize) {
    const Scene scene;
    EXPECT_EQ(scene.name, "");
    EXPECT_EQ(scene.root_node, nullptr);
    EXPECT_EQ(scene.camera, nullptr);
    EXPECT_EQ(scene.camera_scene, nullptr);
    EXPECT_FALSE(scene.camera_scene_only_direction);
    EXPECT_EQ(scene.shadow_width, 8192);
    EXPECT_EQ(scene.shadow_height, 8192);
    EXPECT_TRUE(Scene::newLightCamera().orthographic);
}

// The 24 zero bytes are three 8-byte zeros: the absent-camera marker, the absent-root-node marker
// and camera scene id 0. The flag byte comes last, so the record is the name's bytes plus 25.
TEST(Scene, EmptySceneRecordIsNameTwoZeroMarkersAZeroReferenceAndTheFlag) {
    Scene scene;
    scene.name = "empty";
    scene.camera_scene_only_direction = true;
    std::vector<uint8_t> expected = stringBytes("empty");
    expected.insert(expected.end(), 24, 0);
    expected.push_back(1);
    const std::vector<uint8_t> bytes = test::recordOf(scene);
    EXPECT_EQ(bytes, expected);

    PackageIn in(bytes);
    const Scene read(in);
    // With nothing remaining, the reader consumed exactly the record and did not read past it.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(read.name, "empty");
    EXPECT_EQ(read.camera, nullptr);
    EXPECT_EQ(read.root_node, nullptr);
    // Id 0 stands for no camera scene, and camera_scene stays null until references are resolved.
    EXPECT_EQ(read.camera_scene_id, 0u);
    EXPECT_TRUE(read.camera_scene_only_direction);
}

// Two scenes and a model as a package writer would number them; the second scene
// borrows the first one's camera.
struct Graph {
    Model model;
    Scene own;
    Scene borrower;
    PackageOut out;

    // Ids are assigned in the order model, own, borrower. The log test below expects model id 1
    // and own id 2, so reordering these calls changes those messages.
    Graph() {
        model.name = "ship.glb";
        own.name = "main";
        own.camera = cameraAt({1, 2, 3}, {0, 0, 0}, false);
        own.root_node = std::make_unique<Node>();
        own.root_node->name = "root";
        own.root_node->model = &model;
        borrower.name = "borrower";
        borrower.camera_scene = &own;
        out.assignId(&model);
        out.assignId(&own);
        out.assignId(&borrower);
    }
};

TEST(Scene, FullRecordCarriesCameraNodeAndReferencesByteExact) {
    Graph graph;
    graph.own.toBinary(graph.out);
    const std::vector<uint8_t> own = graph.out.bytes;
    graph.out.bytes.clear();
    graph.borrower.toBinary(graph.out);
    const std::vector<uint8_t> borrower = graph.out.bytes;

    // name, marker, 53-byte camera, marker, node (name, model id), camera scene id, flag.
    const size_t nameSize = stringBytes("main").size();
    // A node record is its name string followed by its model's 8-byte id.
    const size_t nodeSize = stringBytes("root").size() + 8;
    ASSERT_EQ(own.size(), nameSize + 8 + Camera::kRecordSize + 8 + nodeSize + 8 + 1);
    // A nonzero marker right after the name means a camera record follows.
    EXPECT_NE(u64At(own, nameSize), 0u);
    EXPECT_NE(u64At(own, nameSize + 8 + 53), 0u);
    EXPECT_EQ(u64At(own, nameSize + 8 + 53 + 8 + nodeSize - 8), graph.out.idOf(&graph.model));
    // The last 9 bytes of the borrower are the 8-byte camera scene id followed by the 1-byte flag.
    EXPECT_EQ(u64At(borrower, borrower.size() - 9), graph.out.idOf(&graph.own));

    PackageIn ownIn(own), borrowerIn(borrower);
    Scene readOwn(ownIn), readBorrower(borrowerIn);
    EXPECT_EQ(ownIn.remaining(), 0u);
    EXPECT_EQ(borrowerIn.remaining(), 0u);
    ASSERT_NE(readOwn.camera, nullptr);
    EXPECT_EQ(test::recordOf(*readOwn.camera), test::recordOf(*graph.own.camera));
    ASSERT_NE(readOwn.root_node, nullptr);
    EXPECT_EQ(readOwn.root_node->name, "root");

    // Mapping the writer's ids onto fresh objects shows that resolved pointers land in the newly
    // read graph, not in the objects that were written.
    Model readModel;
    IdMap ids;
    ids.add(graph.out.idOf(&graph.model), &readModel);
    ids.add(graph.out.idOf(&graph.own), &readOwn);
    ids.add(graph.out.idOf(&graph.borrower), &readBorrower);
    readOwn.resolveReferences(ids);
    readBorrower.resolveReferences(ids);
    EXPECT_EQ(readOwn.root_node->model, &readModel);
    EXPECT_EQ(readOwn.camera_scene, nullptr);
    EXPECT_EQ(readBorrower.camera_scene, &readOwn);

    // Written again under the same ids, the records are the same bytes.
    PackageOut again;
    again.assignId(&readModel);
    again.assignId(&readOwn);
    again.assignId(&readBorrower);
    readOwn.toBinary(again);
    EXPECT_EQ(again.bytes, own);
    again.bytes.clear();
    readBorrower.toBinary(again);
    EXPECT_EQ(again.bytes, borrower);

    // Each truncated input is read by a bare Scene constructor, so the record is the whole read.
    test::expectEveryTruncationFails(own, [](PackageIn& in) { Scene truncated(in); });
}

// An empty IdMap resolves nothing: both references stay null, and each miss logs a line carrying
// the scene's name and the missing id.
TEST(Scene, ReferencesToNothingStayNullWithALineNamingTheScene) {
    Graph graph;
    graph.own.toBinary(graph.out);
    const std::vector<uint8_t> own = graph.out.bytes;
    graph.out.bytes.clear();
    graph.borrower.toBinary(graph.out);
    const std::vector<uint8_t> borrower = graph.out.bytes;

    PackageIn ownIn(own), borrowerIn(borrower);
    Scene readOwn(ownIn), readBorrower(borrowerIn);
    const IdMap empty;
    std::string out;
    {
        const test::LogCapture log;
        readOwn.resolveReferences(empty);
        readBorrower.resolveReferences(empty);
        out = log.stdoutText();
    }
    EXPECT_EQ(readOwn.root_node->model, nullptr);
    EXPECT_EQ(readBorrower.camera_scene, nullptr);
    EXPECT_NE(out.find("Scene \"main\": no model with id 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Scene \"borrower\": no camera scene with id 2"), std::string::npos) << out;
    // Borrower has no camera of its own and its camera scene failed to resolve, so it also warns
    // that it has nothing to draw with. Main keeps its own camera, which is why the next check
    // expects no such line for it.
    EXPECT_NE(out.find("Scene \"borrower\": no camera to draw with"), std::string::npos) << out;
    EXPECT_EQ(out.find("Scene \"main\": no camera"), std::string::npos) << out;
}

TEST(Scene, JsonFormRoundTripsByName) {
    Graph graph;
    // Giving the borrower a camera and setting the flag makes both fields appear in its JSON.
    graph.borrower.camera_scene_only_direction = true;
    graph.borrower.camera = cameraAt({0, 0, 0}, {1, 0, 0}, true);
    const Json own = graph.own.toJson(nullptr);
    const Json borrower = graph.borrower.toJson(nullptr);
    // References are written by name: the model by its filename and the camera scene by the
    // scene's name. Absent references leave their key out entirely.
    EXPECT_EQ(own["root_node"], Json({{"name", "root"}, {"model", "ship.glb"}}));
    EXPECT_FALSE(own.contains("camera_scene"));
    EXPECT_EQ(borrower["camera_scene"], Json("main"));
    EXPECT_FALSE(borrower.contains("root_node"));
    EXPECT_EQ(borrower["camera_scene_only_direction"], Json(true));

    // Dumping and then parsing sends the read through text rather than reusing the in-memory Json.
    Scene readOwn(Json::parse(own.dump()), SideFiles::none());
    Scene readBorrower(Json::parse(borrower.dump()), SideFiles::none());
    Model model;
    model.name = "ship.glb";
    NameIndex names;
    names.add(model.name, &model);
    names.add("main", &readOwn);
    names.add("borrower", &readBorrower);
    // Names are resolved in a second pass, once every object exists, and each pass reads the
    // reference keys from the JSON it is handed.
    readOwn.resolveNames(own, names);
    readBorrower.resolveNames(borrower, names);

    ASSERT_NE(readOwn.root_node, nullptr);
    EXPECT_EQ(readOwn.root_node->model, &model);
    EXPECT_EQ(readOwn.camera_scene, nullptr);
    EXPECT_EQ(test::recordOf(*readOwn.camera), test::recordOf(*graph.own.camera));
    EXPECT_EQ(readBorrower.camera_scene, &readOwn);
    EXPECT_TRUE(readBorrower.camera_scene_only_direction);
    EXPECT_EQ(readOwn.toJson(nullptr), own);
    EXPECT_EQ(readBorrower.toJson(nullptr), borrower);

    // A present key makes the object even when its value is not one; the flag is
    // taken only from a boolean.
    const Scene odd(Json::parse(R"({"name": "odd", "camera": null, "root_node": 3,
                                   "camera_scene_only_direction": "yes"})"),
                    SideFiles::none());
    // A null camera still yields a default Camera, here with fov 0. Likewise a numeric root_node
    // yields an unnamed Node, and the flag ignores the string "yes".
    ASSERT_NE(odd.camera, nullptr);
    EXPECT_EQ(odd.camera->fov, 0.0f);
    ASSERT_NE(odd.root_node, nullptr);
    EXPECT_EQ(odd.root_node->name, "");
    EXPECT_FALSE(odd.camera_scene_only_direction);
}

TEST(Scene, NamesThatNameNothingResolveToNull) {
    Scene scene(Json::parse(R"({"name": "s", "root_node": {"name": "n", "model": "gone.glb"},
                               "camera_scene": "nowhere"})"),
                SideFiles::none());
    std::string out;
    {
        const test::LogCapture log;
        // The index is empty and the JSON carries only the reference keys, so both lookups fail
        // and each logs the name it could not find.
        scene.resolveNames(Json::parse(R"({"root_node": {"model": "gone.glb"}, "camera_scene": "nowhere"})"),
                           NameIndex());
        out = log.stdoutText();
    }
    EXPECT_EQ(scene.root_node->model, nullptr);
    EXPECT_EQ(scene.camera_scene, nullptr);
    EXPECT_NE(out.find("Scene \"s\": no model named \"gone.glb\""), std::string::npos) << out;
    EXPECT_NE(out.find("Scene \"s\": no camera scene named \"nowhere\""), std::string::npos) << out;
    EXPECT_NE(out.find("Scene \"s\": no camera to draw with"), std::string::npos) << out;
}

// A shadow pass always takes the light camera. Otherwise, borrowing only the direction keeps the
// scene's own camera but overwrites its direction. Borrowing the whole camera takes the other
// scene's camera, and with neither the scene's own camera is used. In the borrowed target
// direction case, the target (13, 4, 0) minus the position (10, 0, 0) gives (3, 4, 0); in
// direction mode, (13, 4, 0) is used unchanged.
TEST(Scene, PassCameraRules) {
    struct Case {
        const char* name;
        bool shadowPass;
        bool hasOwnCamera;
        bool borrows;
        bool onlyDirection;
        bool otherDirectionMode;
        const char* expected;   // "light", "own", "other" or "none"
        glm::vec3 ownDirection; // of the prepared scene's camera after the call
    };
    // The other camera sits at (10, 0, 0) and has direction (13, 4, 0): a target point,
    // or with its direction_mode a direction.
    const Case cases[] = {
        {"shadow pass, own camera", true, true, false, false, false, "light", {0, 0, 7}},
        {"shadow pass, borrowed camera", true, true, true, false, false, "light", {0, 0, 7}},
        {"own camera", false, true, false, false, false, "own", {0, 0, 7}},
        {"no camera at all", false, false, false, false, false, "none", {}},
        {"borrowed camera", false, true, true, false, false, "other", {0, 0, 7}},
        {"borrowed camera, none of its own", false, false, true, false, false, "other", {}},
        {"borrowed target direction", false, true, true, true, false, "own", {3, 4, 0}},
        {"borrowed direction", false, true, true, true, true, "own", {13, 4, 0}},
        {"borrowed direction, no own camera", false, false, true, true, false, "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene other;
        other.camera = cameraAt({10, 0, 0}, {13, 4, 0}, c.otherDirectionMode);
        Scene scene;
        if (c.hasOwnCamera) scene.camera = cameraAt({0, 0, 0}, {0, 0, 7}, true);
        if (c.borrows) scene.camera_scene = &other;
        scene.camera_scene_only_direction = c.onlyDirection;
        // No uploaded model is passed, which is enough for choosing cameras. Without a
        // borrowCameraFrom call, a borrowed camera is the other scene's record camera.
        PreparedScene prepared(scene, nullptr);

        const Camera* expected = std::string(c.expected) == "light"   ? &prepared.lightCamera()
                                 : std::string(c.expected) == "own"   ? prepared.ownCamera()
                                 : std::string(c.expected) == "other" ? other.camera.get()
                                                                      : nullptr;
        EXPECT_EQ(prepared.passCamera(c.shadowPass), expected);
        if (scene.camera) {
            // The prepared scene holds its own copy of the camera: the borrowed direction changes
            // that copy, while the scene's record stays at (0, 0, 7).
            EXPECT_EQ(prepared.ownCamera()->direction, c.ownDirection);
            EXPECT_TRUE(prepared.ownCamera()->direction_mode); // the borrowed value is read as a direction
            EXPECT_EQ(scene.camera->direction, glm::vec3(0, 0, 7)) << "the record keeps its own";
        }
        EXPECT_EQ(other.camera->direction, glm::vec3(13, 4, 0));
        // hasCameraToDrawWith agrees with whether a non-shadow pass found any camera.
        EXPECT_EQ(scene.hasCameraToDrawWith(), std::string(c.expected) != "none" || c.shadowPass);
    }
}

// Borrowing goes only one step. The scene takes preparedOther's placed camera, not third's, even
// though other borrows from third.
TEST(Scene, BorrowedCameraIsTheOtherScenesPlacedOneAndItsOwnCameraSceneIsNotFollowed) {
    Scene third, other, scene;
    third.camera = cameraAt({9, 9, 9}, {0, 0, 0}, false);
    other.camera = cameraAt({1, 0, 0}, {0, 0, 0}, false);
    other.camera_scene = &third;
    scene.camera_scene = &other;
    PreparedScene preparedThird(third, nullptr), preparedOther(other, nullptr), prepared(scene, nullptr);
    preparedOther.borrowCameraFrom(&preparedThird);
    prepared.borrowCameraFrom(&preparedOther);
    // place moves the prepared copy of the camera to the frame's position, so the pass camera
    // reports (5, 6, 7) while the record keeps (1, 0, 0).
    SceneValues moved; // the other scene's event this frame
    moved.camera[0] = 5;
    moved.camera[1] = 6;
    moved.camera[2] = 7;
    preparedOther.place(moved);
    ASSERT_EQ(prepared.passCamera(false), preparedOther.ownCamera());
    EXPECT_EQ(prepared.passCamera(false)->position, glm::vec3(5, 6, 7));
    EXPECT_EQ(other.camera->position, glm::vec3(1, 0, 0)) << "the record keeps its own";
}

} // namespace
