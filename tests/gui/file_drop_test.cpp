#include "lib/gtk/file_drop.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace mirel::gtk {
namespace {

using json = mirel::json::Value;

TEST(FileDrop, UriListGivesTheNativePathsOfItsFileEntries) {
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/user/project%20one/main.c\r\n"
      "https://example.com/page.html\r\n"
      "file:///home/user/caf%C3%A9\r\n"
      "file:///tmp/raw%FFbyte\r\n"
      "file://otherhost/share/x.c\r\n"
      "file://localhost/srv/y.h\r\n";
  const std::vector<std::string> expected = {"/home/user/project one/main.c", "/home/user/café",
                                             "/tmp/raw\xff" "byte", "/srv/y.h"};
  EXPECT_EQ(paths_from_uri_list(list), expected);
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(FileDrop, EachPhaseHasItsEventAndPayloadInPhysicalPixels) {
  const std::vector<std::string> paths = {"/a/b.c", "/a/dir"};
  const struct {
    FileDropPhase phase;
    std::string_view event;
    json payload;
  } cases[] = {
      {FileDropPhase::enter, "mirel://drag-enter", {{"paths", paths}, {"position", {{"x", 20}, {"y", 30}}}}},
      {FileDropPhase::over, "mirel://drag-over", {{"position", {{"x", 20}, {"y", 30}}}}},
      {FileDropPhase::drop, "mirel://drag-drop", {{"paths", paths}, {"position", {{"x", 20}, {"y", 30}}}}},
      {FileDropPhase::leave, "mirel://drag-leave", nullptr},
  };
  for (const auto& c : cases) {
    const FileDropNotification notification = file_drop_notification(c.phase, paths, 10, 15, 2);
    EXPECT_EQ(notification.event, c.event);
    EXPECT_EQ(json::parse(notification.payload_json), c.payload) << notification.payload_json;
  }
  // A path that is not UTF-8 still gives valid JSON.
  const auto odd = file_drop_notification(FileDropPhase::drop, {"/tmp/raw\xff"}, 0, 0, 1);
  EXPECT_EQ(json::parse(odd.payload_json)["paths"][0], "/tmp/raw\xEF\xBF\xBD");
}

}  // namespace
}  // namespace mirel::gtk
