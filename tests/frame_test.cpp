#include "shell/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyglass::shell {
namespace {

TEST(EdgeAt, SixPixelBandWithCornersFirst) {
  struct Case {
    double x, y;
    std::optional<GdkWindowEdge> edge;
  };
  const int w = 1600, h = 900;
  const std::vector<Case> cases = {
      {1599, 899, GDK_WINDOW_EDGE_SOUTH_EAST},
      {0, 899, GDK_WINDOW_EDGE_SOUTH_WEST},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
      {1599, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {5.9, 450, GDK_WINDOW_EDGE_WEST},
      {800, 5, GDK_WINDOW_EDGE_NORTH},
      {800, 894, GDK_WINDOW_EDGE_SOUTH},
      {1594, 450, GDK_WINDOW_EDGE_EAST},
      {6, 450, std::nullopt},
      {1593.9, 450, std::nullopt},
      {800, 6, std::nullopt},
      {800, 893, std::nullopt},
      {5, 5, GDK_WINDOW_EDGE_NORTH_WEST},
      {1595, 895, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EdgeAt(c.x, c.y, w, h), c.edge) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace tallyglass::shell
